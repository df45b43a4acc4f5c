#pragma once

// "Token Manager": the program keys on a token. Mode 0 picks a key, mode 1 picks or manages
// (new, delete), mode 2 only manages. Works on the caller's session and never closes it.

#include "credentials/pkcs11/PKCS11Utils.h"

#include <QDialog>

class QAction;
class QLabel;
class QListWidget;
class QPushButton;

namespace vmq {

class TfmPKCS11Manager : public QDialog {
    Q_OBJECT
public:
    explicit TfmPKCS11Manager(QWidget* parent = nullptr);
    ~TfmPKCS11Manager() override;

    void SetSession(TPKCS11Session* session) { FSession = session; }
    void SetMode(int mode);
    int Mode() const { return FMode; }
    void PrepareList();
    void LoadKeys();
    void UpdateActions();
    // The chosen key after an OK result; the form's copy is wiped.
    SecureString TakeSelectedKey();

    void actNewExecute();
    void actDeleteExecute();
    void actUseExecute();

private:
    [[nodiscard]] bool CheckSelectedKey();
    TPKCS11TokenKey* SelectedKey() const;
    QString UniqueLabel(const QString& typed) const;

    TPKCS11Session* FSession = nullptr;
    int FMode = 0;
    TPKCS11TokenKeyPtrArray FKeys;
    SecureString FSelectedKey;
    QLabel* lblTitle = nullptr;
    QLabel* lblInfo = nullptr;
    QListWidget* lbTokenKeys = nullptr;
    QAction* actNew = nullptr;
    QAction* actDelete = nullptr;
    QAction* actUse = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnUse = nullptr;
    QPushButton* btnOK = nullptr;
};

} // namespace vmq
