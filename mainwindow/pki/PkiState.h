#pragma once

// What the certificate page holds between its handlers: the own and the partner's certificate,
// the three workers and the cancel flag.

#include "credentials/X509Certificate.h"
#include "mainwindow/pki/PkiThreads.h"

#include <memory>

struct PkiState {
    ~PkiState()
    {
        // A window that goes while a worker runs waits for it: the worker holds its inputs.
        for (QThread* worker : { static_cast<QThread*>(&keyThread), static_cast<QThread*>(&signThread),
                 static_cast<QThread*>(&testSignThread) })
            worker->wait();
    }
    std::unique_ptr<vmq::TCertificate> own, partner;
    vmq::KeyThread keyThread;
    vmq::SignThread signThread;
    vmq::TestSignThread testSignThread;
    bool cancel = false;
};
