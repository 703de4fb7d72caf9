#pragma once

#include <QByteArray>
#include <QObject>

// The AES block cipher (FIPS-197) in ECB or CBC mode. Only the remembered password uses it (AES-128, ECB, zero
// padding); each use makes its own object.
class QAESEncryption : public QObject {
    Q_OBJECT
public:
    enum Aes { AES_128, AES_192, AES_256 };
    enum Mode { ECB, CBC };
    enum Padding { ZERO, PKCS7 };

    QAESEncryption(Aes level, Mode mode, Padding padding = ZERO, QObject *parent = nullptr);

    // Pads by the padding rule and enciphers block by block; the vector is used only by CBC (16 bytes). An empty
    // result for a key of the wrong length or a CBC vector that is not 16 bytes.
    QByteArray encrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv = QByteArray());
    // Deciphers block by block and leaves the padding in place; empty for a wrong key, a wrong vector or input that
    // is not whole blocks.
    QByteArray decrypt(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv = QByteArray());

private:
    QByteArray expandKey(const QByteArray &key) const;
    void cipherBlock(const QByteArray &schedule, quint8 *block) const;
    void invCipherBlock(const QByteArray &schedule, quint8 *block) const;

    int m_keyLength;   // bytes
    int m_rounds;
    int m_scheduleLength;  // bytes
    Mode m_mode;
    Padding m_padding;
};
