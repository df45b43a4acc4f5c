/*
 * Builds the production services: the engine and filter made by library name, and pauses that
 * block the calling thread; every other member stays empty, so its default applies.
 */
#include "mainwindow/frame/TfmmainServices.h"

#include <QThread>

TfmmainServices TfmmainServices::Real()
{
    TfmmainServices services;
    services.createEngine = [](const std::string& name) { return vmq::TVMQEngine::Create(name); };
    services.createFilter = [](const std::string& name) { return vmq::TVMQFilterEngine::Create(name); };
    services.pause = [](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); };
    return services;
}
