// Steps of opening and closing that belong to later areas of the main window (card and token
// keys, workgroup markers, signatures, drive tools, the companion program). Each is called at
// its place and does nothing until its area fills it.

#include "mainwindow/Tfmmain.h"

bool Tfmmain::GetCardKey(bool opening)
{
    Q_UNUSED(opening);
    return false;
}

bool Tfmmain::GetTokenKey(int mode)
{
    Q_UNUSED(mode);
    return false;
}

bool Tfmmain::WorkgroupWriteConflict(const std::string& file)
{
    Q_UNUSED(file);
    return false;
}

bool Tfmmain::WorkgroupInUse() { return false; }

void Tfmmain::SendWorkgroupMessage(const std::string& file, const std::string& text)
{
    Q_UNUSED(file);
    Q_UNUSED(text);
}

void Tfmmain::RemoveWorkgroupMarker(int slot) { Q_UNUSED(slot); }
void Tfmmain::OfferSignatureCheck(const std::string& file) { Q_UNUSED(file); }

void Tfmmain::ApplyDriveToolsAfterMount(const std::string& root, int slot)
{
    Q_UNUSED(root);
    Q_UNUSED(slot);
}

void Tfmmain::ReapplyDriveRules(const std::string& root, int slot)
{
    Q_UNUSED(root);
    Q_UNUSED(slot);
}

void Tfmmain::NotifyCompanionDriveGoes(const std::string& letter) { Q_UNUSED(letter); }
