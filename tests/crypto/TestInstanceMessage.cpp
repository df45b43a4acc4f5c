/*
 * Tests EncodeInstanceMessage and DecodeInstanceMessage, which turn four text fields into a Base64
 * body under a key text and back. Fixed bodies pin the output for the default key. Decoding must
 * accept a trailing line end and must return false for a wrong key, for a message that splits into
 * five fields and for text that is not Base64.
 */
#include "crypto/InstanceMessage.h"

#include "crypto/Base64.h"

#include <gtest/gtest.h>

using namespace vmq;

namespace {

// Copies each SecureString's view into a std::string so gtest can compare and print the four
// fields.
std::array<std::string, 4> Texts(const std::array<SecureString, 4>& fields)
{
    return {std::string(fields[0].view()), std::string(fields[1].view()), std::string(fields[2].view()),
        std::string(fields[3].view())};
}

} // namespace

TEST(InstanceMessage, KnownAnswersOfTheDefaultKey)
{
    // Blowfish under SHA-1 of the key text, vector E(FF x 8), the manager's chaining, Base64.
    EXPECT_EQ(EncodeInstanceMessage({"TF", "NNN", "NN", "NN"}, kDefaultInstanceKey), "6eok9+mCLVBbnUz6np2HqH1H");
    EXPECT_EQ(EncodeInstanceMessage({"PA", "/usr/bin/VMQuor8 /home/a/drive.vmq", "NNN", "NN"}, kDefaultInstanceKey),
        "skf0V8gl9pVL2dfwQq2+2ToLNap3eSok1Tm/q3JTIF9UH5mIC8Z01j55KqLoGAPi73k=");
}

TEST(InstanceMessage, BodiesDecodeToTheirFourFields)
{
    std::array<SecureString, 4> fields;
    // As the mailslot hands it over: the body and the line end after it.
    ASSERT_TRUE(DecodeInstanceMessage("6eok9+mCLVBbnUz6np2HqH1H\r\n", kDefaultInstanceKey, fields));
    EXPECT_EQ(Texts(fields), (std::array<std::string, 4>{"TF", "NNN", "NN", "NN"}));

    const std::string line = "\"/opt/VM Quor/VMQuor8\" \"/home/anna/Grüße.vmq\" /r";
    const std::string body = EncodeInstanceMessage({"PA", line, "NNN", "NN"}, "eigener Schlüssel");
    // Quotes, spaces and non-ASCII bytes must survive the round trip under a key text other than
    // the default.
    ASSERT_TRUE(DecodeInstanceMessage(body + "\r\n", "eigener Schlüssel", fields));
    EXPECT_EQ(Texts(fields), (std::array<std::string, 4>{"PA", line, "NNN", "NN"}));
}

TEST(InstanceMessage, AnythingButFourFieldsUnderTheKeyIsIgnored)
{
    std::array<SecureString, 4> fields;
    const std::string body = EncodeInstanceMessage({"NP", "geheim", "x", "y"}, kDefaultInstanceKey);
    EXPECT_FALSE(DecodeInstanceMessage(body, "ein anderer Schlüssel", fields));
    // After a failed decode the field is left empty.
    EXPECT_TRUE(fields[1].empty());
    // The "###" inside the fourth field makes the decoded text split into five fields, so the
    // message is refused.
    const std::string five = EncodeInstanceMessage({"MO", "pw", "/d/x.vmq", "G###mehr"}, kDefaultInstanceKey);
    EXPECT_FALSE(DecodeInstanceMessage(five, kDefaultInstanceKey, fields));
    for (const char* junk : {"", "kein base64!", "abc", "\r\n"})
        EXPECT_FALSE(DecodeInstanceMessage(junk, kDefaultInstanceKey, fields)) << junk;
}
