// Archives with a password: those of 7-Zip, Info-ZIP's zip and bsdtar (ZipCrypto, WinZip AES
// AE-1 and AE-2 at 128, 192 and 256 bits, stored and deflated, with data descriptors, mixed
// with plain entries) extracted and listed by the service, wrong, colliding and tampered ones
// refused with nothing written for the entry, and the archives MakeZip writes checked header by
// header and read back by the same tools. The fixtures are made once per build tree by
// make_passwords.py, which says in cases.json what each archive holds.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveTestSupport.h"
#include "HostSimulator.h"
#include "HostTool.h"
#include "NotingPerformer.h"
#include "Utf8.h"

namespace {

using archivetest::exists;
using archivetest::isFolder;
using archivetest::jsonText;
using archivetest::listing;
using archivetest::quote;
using archivetest::readFile;
using archivetest::run;
using archivetest::writeFile;
using nlohmann::json;

const std::string kFixtures = std::string(VELMORA_PASSWORD_FIXTURES) + "/";
const char* const kCyrillic = u8"пароль";
// Long enough that no 4 MiB of ciphertext holds it by chance.
const char* const kPassword = "Tq7-locksmith";

const json& cases() {
    static const json parsed = json::parse(readFile(kFixtures + "cases.json"), nullptr, false);
    return parsed;
}

std::string script(const char* name) {
    return "python3 " + quote(archivetest::sourceDir() + "/tests/archive/" + name);
}

// What one call of the service left: its answer, record, the text GetLastError gives the
// script, and the lines it sent to the platform log.
struct Outcome {
    bool answer = false;
    int code = -1;
    std::string message;
    std::string lastError;
    std::vector<std::string> notes;
    std::string listing;
};

enum class Call { Zip, UnZip, List };

Outcome call(Call method, const json& request) {
    NotingPerformer service;
    Outcome outcome;
    outcome.listing = "junk";
    std::wstring text = str2wstr(request.dump());
    switch (method) {
        case Call::Zip:
            outcome.answer = service.MakeZip(text);
            break;
        case Call::UnZip:
            outcome.answer = service.MakeUnZip(text);
            break;
        case Call::List:
            outcome.answer = service.ListZip(text, outcome.listing);
            break;
    }
    outcome.code = service.record().code();
    outcome.message = service.record().message();
    outcome.lastError = wstr2str(service.GetLastError());
    outcome.notes = service.notes;
    return outcome;
}

// The password reaches no record, no text for the script and no log line.
void expectNoSecret(const Outcome& outcome, const std::string& password) {
    EXPECT_EQ(outcome.message.find(password), std::string::npos) << outcome.message;
    EXPECT_EQ(outcome.lastError.find(password), std::string::npos) << outcome.lastError;
    for (const std::string& note : outcome.notes) {
        EXPECT_EQ(note.find(password), std::string::npos) << note;
    }
    EXPECT_EQ(outcome.listing.find(password), std::string::npos);
}

json unpackRequest(const std::string& archive, const std::string& out, const json& password) {
    json request = {{"PathFileZip", archive}, {"Path", out}};
    if (!password.is_null()) {
        request["Password"] = password;
    }
    return request;
}

json listRequest(const std::string& archive, const json& password = json()) {
    json request = {{"PathFileZip", archive}};
    if (!password.is_null()) {
        request["Password"] = password;
    }
    return request;
}

// The first entry the password is tried on, and the entries in front of it, which a failing
// call leaves extracted as it leaves those of any failing entry.
std::size_t firstEncrypted(const json& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]["encryption"].is_null()) {
            return i;
        }
    }
    return entries.size();
}

// The entries up to `count` are in `out` with their tree's content, and nothing else is.
void expectExtracted(const std::string& out, const json& entries, std::size_t count) {
    std::set<std::string> expected;
    for (std::size_t i = 0; i < count; ++i) {
        const json& entry = entries[i];
        const std::string name = entry["name"];
        SCOPED_TRACE(name);
        for (std::size_t slash = name.find('/');
             slash != std::string::npos && slash + 1 < name.size();
             slash = name.find('/', slash + 1)) {
            expected.insert("./" + name.substr(0, slash));
        }
        if (entry["folder"]) {
            expected.insert("./" + name.substr(0, name.size() - 1));
            EXPECT_TRUE(isFolder(out + name));
        } else {
            expected.insert("./" + name);
            const std::string source = entry["source"];
            EXPECT_TRUE(readFile(out + name) == readFile(kFixtures + "tree/" + source))
                << "content of " << name;
        }
    }
    std::string lines;
    for (const std::string& path : expected) {
        lines += path + "\n";
    }
    EXPECT_EQ(listing(out), lines);
}

class PasswordsTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        ::umask(022);
        ASSERT_TRUE(cases().is_object()) << "cases.json of make_passwords.py";
    }
    // The destination, made beforehand so that its listing shows what the call left there.
    std::string out(const std::string& name) {
        const std::string folder = dir + "out-" + name + "/";
        EXPECT_EQ(run("mkdir -p " + quote(folder)).status, 0);
        return folder;
    }
};

TEST_F(PasswordsTest, ToolArchivesExtractWithTheirPassword) {
    for (const json& archive : cases()["archives"]) {
        const std::string name = archive["archive"];
        SCOPED_TRACE(name);
        const std::string password = archive["password"];
        const Outcome outcome =
            call(Call::UnZip, unpackRequest(kFixtures + name, out(name), password));
        EXPECT_TRUE(outcome.answer) << outcome.code << " " << outcome.message;
        if (!outcome.answer) {
            continue;  // the content checks would only repeat the failure
        }
        expectExtracted(out(name), archive["entries"], archive["entries"].size());
        expectNoSecret(outcome, password);
    }
}

// The listing takes the encryption and the real method from the headers (encrypted_headers.py
// reads them), with a password or without one alike.
TEST_F(PasswordsTest, ListingSaysHowEachEntryIsEncrypted) {
    for (const json& archive : cases()["archives"]) {
        const std::string name = archive["archive"];
        SCOPED_TRACE(name);
        const Outcome without = call(Call::List, listRequest(kFixtures + name));
        ASSERT_TRUE(without.answer) << without.message;
        const json listed = json::parse(without.listing, nullptr, false);
        ASSERT_TRUE(listed.is_array()) << without.listing.substr(0, 200);
        const json& entries = archive["entries"];
        ASSERT_EQ(listed.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(entries[i]["name"].get<std::string>());
            EXPECT_EQ(listed[i]["Name"], entries[i]["name"]);
            EXPECT_EQ(listed[i]["Encrypted"], !entries[i]["encryption"].is_null());
            EXPECT_EQ(listed[i].value("Encryption", json("missing")), entries[i]["encryption"]);
            EXPECT_EQ(listed[i]["Method"], entries[i]["method"]);
        }
        for (const json& password : {archive["password"], archive["wrong_password"]}) {
            const Outcome with = call(Call::List, listRequest(kFixtures + name, password));
            EXPECT_TRUE(with.answer) << password << ": " << with.message;
            EXPECT_EQ(with.listing, without.listing) << password;
            expectNoSecret(with, password);
        }
    }
}

TEST_F(PasswordsTest, EncryptedEntryWithoutAPasswordIsRefusedAsBefore) {
    for (const json& archive : cases()["archives"]) {
        const std::string name = archive["archive"];
        SCOPED_TRACE(name);
        const Outcome outcome =
            call(Call::UnZip, unpackRequest(kFixtures + name, out(name), json()));
        EXPECT_FALSE(outcome.answer);
        EXPECT_EQ(outcome.code, 452);
        EXPECT_EQ(outcome.message, "Fail to open zip file");
        for (const json& entry : archive["entries"]) {
            if (!entry["encryption"].is_null()) {
                EXPECT_FALSE(exists(out(name) + entry["name"].get<std::string>())) << entry["name"];
            }
        }
    }
}

// A password that fails the entry's check byte or AES verifier (make_passwords.py picked one
// that does) is refused at the first encrypted entry; the entries in front of it stay.
TEST_F(PasswordsTest, WrongPasswordIsNamedAtItsEntry) {
    for (const json& archive : cases()["archives"]) {
        const std::string name = archive["archive"];
        SCOPED_TRACE(name);
        const json& entries = archive["entries"];
        const std::string wrong = archive["wrong_password"];
        const Outcome outcome =
            call(Call::UnZip, unpackRequest(kFixtures + name, out(name), wrong));
        EXPECT_FALSE(outcome.answer);
        EXPECT_EQ(outcome.code, 454);
        const std::size_t first = firstEncrypted(entries);
        ASSERT_LT(first, entries.size());
        EXPECT_EQ(outcome.message,
                  "Wrong password for zip file " + entries[first]["name"].get<std::string>());
        EXPECT_EQ(outcome.lastError, outcome.message);
        expectExtracted(out(name), entries, first);
        expectNoSecret(outcome, wrong);
    }
}

// One-entry archives: a wrong password, one that passes the first check (1 in 256 for
// ZipCrypto, 1 in 65,536 for AES) and so fails at the CRC or the authentication code, tampered
// data with the right password, and AES fields no unit reads. Big entries are the streamed
// path's.
TEST_F(PasswordsTest, WrongCollidingAndTamperedEntriesLeaveNoFile) {
    for (const json& fault : cases()["faults"]) {
        const std::string name = fault["archive"];
        SCOPED_TRACE(name + ": " + fault["why"].get<std::string>());
        const std::string password = fault["password"];
        const Outcome outcome =
            call(Call::UnZip, unpackRequest(kFixtures + name, out(name), password));
        EXPECT_FALSE(outcome.answer);
        const int code = fault["code"];
        EXPECT_EQ(outcome.code, code);
        const std::string message =
            code == 454   ? "Wrong password for zip file " + fault["entry"].get<std::string>()
            : code == 452 ? "Fail to open zip file"
                          : "fail to read proper data";
        EXPECT_EQ(outcome.message, message);
        EXPECT_EQ(listing(out(name)), "") << "nothing is left of the entry";
        expectNoSecret(outcome, password);
    }
}

// Refused before anything is touched: no archive written, nothing extracted, no listing.
TEST_F(PasswordsTest, BadPasswordOrEncryptionKeysAreRefused) {
    writeFile(dir + "a.txt", "packed");
    ASSERT_EQ(run("cd " + quote(dir) + " && zip -q -P pass plain.zip a.txt").status, 0);
    const std::string archive = dir + "new.zip";
    const json pack = {{"PathFileZip", archive}, {"FilePaths", json::array({dir + "a.txt"})}};
    const json unpack = {{"PathFileZip", dir + "plain.zip"}, {"Path", dir + "out/"}};
    const json list = {{"PathFileZip", dir + "plain.zip"}};
    struct Case {
        Call method;
        json keys;
    };
    const Case rows[] = {
        {Call::Zip, {{"Encryption", "aes256"}}},
        {Call::Zip, {{"Encryption", "zipcrypto"}}},
        {Call::Zip, {{"Password", ""}}},
        {Call::Zip, {{"Password", 1234}}},
        {Call::Zip, {{"Password", nullptr}}},
        {Call::Zip, {{"Password", json::array({"pass"})}}},
        {Call::Zip, {{"Password", {{"a", "pass"}}}}},
        {Call::Zip, {{"Password", true}}},
        {Call::Zip, {{"Password", "pass"}, {"Encryption", "AES256"}}},
        {Call::Zip, {{"Password", "pass"}, {"Encryption", "ZipCrypto"}}},
        {Call::Zip, {{"Password", "pass"}, {"Encryption", "aes128"}}},
        {Call::Zip, {{"Password", "pass"}, {"Encryption", ""}}},
        {Call::Zip, {{"Password", "pass"}, {"Encryption", 1}}},
        {Call::Zip, {{"Password", "pass"}, {"Encryption", nullptr}}},
        {Call::Zip, {{"Password", ""}, {"Encryption", "aes256"}}},
        {Call::UnZip, {{"Password", ""}}},
        {Call::UnZip, {{"Password", 7}}},
        {Call::UnZip, {{"Password", nullptr}}},
        {Call::UnZip, {{"Password", json::array()}}},
        {Call::List, {{"Password", ""}}},
        {Call::List, {{"Password", 7}}},
        {Call::List, {{"Password", nullptr}}},
    };
    const std::string before = listing(dir);
    for (const Case& c : rows) {
        json request = c.method == Call::Zip ? pack : c.method == Call::UnZip ? unpack : list;
        request.update(c.keys);
        SCOPED_TRACE(request.dump());
        const Outcome outcome = call(c.method, request);
        EXPECT_FALSE(outcome.answer);
        EXPECT_EQ(outcome.code, 200);
        EXPECT_EQ(outcome.message, "bad input data format");
        EXPECT_EQ(outcome.listing, c.method == Call::List ? "" : "junk");
        EXPECT_EQ(listing(dir), before) << "nothing is touched";
        ASSERT_EQ(run("rm -rf " + quote(archive) + " " + quote(dir + "out")).status, 0);
    }
}

// Every piece of five characters of `text`: none may be shown.
std::vector<std::string> piecesOfFive(const std::string& text) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at + 5 <= text.size(); ++at) {
        pieces.push_back(text.substr(at, 5));
    }
    return pieces;
}

void expectNoPiece(const std::string& shown, const std::vector<std::string>& pieces,
                   const char* where) {
    for (const std::string& piece : pieces) {
        EXPECT_EQ(shown.find(piece), std::string::npos)
            << where << " shows " << piece << ": " << shown;
    }
}

// Requests that are no valid JSON because of their password: the parser's description would
// quote the text where it stopped, the password's start. However the key is written (a JSON
// escape is the same key to the parser) and whatever breaks the value, nothing of the password
// reaches the record, the script's text, the log, a listing or a file.
TEST_F(PasswordsTest, ParserFaultsDoNotQuoteThePassword) {
    const std::string paths = "\"PathFileZip\":" + jsonText(dir + "x.zip") +
                              ",\"Path\":" + jsonText(dir + "out/") + ",\"FilePaths\":[" +
                              jsonText(kFixtures + "tree/doc.txt") + "]";
    const std::string keys[] = {
        "\"Password\"",       "\"Pass\\u0077ord\"",
        "\"\\u0050assword\"", "\"\\u0050\\u0061\\u0073\\u0073\\u0077\\u006F\\u0072\\u0064\"",
        "\"Passwor\\u0064\"",
    };
    // The password as the request writes it, an escape inside it too, and what follows it.
    const std::string values[] = {"Tq7-lockZ", "Tq7-\\u006cockZ", "Tq7-\\\\lockZ",
                                  "Tq7-\\ud83d\\ude00lockZ"};
    std::vector<std::string> breaks = {
        "\\q\"",                 // a bad escape
        "\\u00\"",               // a short one
        "\\ud800\"",             // a lone high surrogate
        "\\udc00\"",             // a lone low one
        "\\ud800\\u0041\"",      // a high one before no low one
        "\xff\"",                // no UTF-8
        "\xed\xa0\x80\"",        // a surrogate written in UTF-8
        "",                      // cut inside the value
        "\"; expected x'\\q\"",  // the parser's own words inside it
        "\" 1e999}",             // a fault behind it
    };
    for (char control = 0; control < 0x20; ++control) {
        breaks.push_back(std::string(1, control) + "\"");  // every control character, raw
    }
    const std::string before = listing(dir);
    for (const std::string& key : keys) {
        for (const std::string& value : values) {
            std::vector<std::string> pieces = piecesOfFive(value);
            for (const std::string& piece : piecesOfFive("Tq7-lockZ")) {
                pieces.push_back(piece);
            }
            for (const std::string& broken : breaks) {
                const std::string request = "{" + paths + "," + key + ":\"" + value + broken;
                SCOPED_TRACE(request);
                for (const Call method : {Call::Zip, Call::UnZip, Call::List}) {
                    NotingPerformer service;
                    std::string listed = "junk";
                    const std::wstring text = str2wstr(request);
                    const bool answer = method == Call::Zip     ? service.MakeZip(text)
                                        : method == Call::UnZip ? service.MakeUnZip(text)
                                                                : service.ListZip(text, listed);
                    EXPECT_FALSE(answer);
                    EXPECT_EQ(service.record().code(), 200);
                    const std::string message = service.record().message();
                    EXPECT_EQ(message.rfind("parse error at line ", 0), 0u) << message;
                    expectNoPiece(message, pieces, "the record");
                    expectNoPiece(wstr2str(service.GetLastError()), pieces, "GetLastError");
                    for (const std::string& note : service.notes) {
                        expectNoPiece(note, pieces, "the log");
                    }
                    expectNoPiece(listed, pieces, "the listing");
                }
                EXPECT_EQ(listing(dir), before) << "nothing is written";
            }
        }
    }
    // The command-line host prints the answer, GetLastError and the log lines.
    for (const std::string& key : keys) {
        for (const char* broken : {"\\q\"", "\n\"", "\x01\"", "\\ud800\""}) {
            const std::string request = "{" + paths + "," + key + ":\"Tq7-lockZ" + broken;
            SCOPED_TRACE(request);
            const auto printed =
                run(testsupport::hostToolCommand() + " MakeUnZip " + quote(request));
            EXPECT_EQ(printed.status, 1) << printed.output;
            EXPECT_NE(printed.output.find("GetLastError: \"parse error at line "),
                      std::string::npos)
                << printed.output;
            expectNoPiece(printed.output, piecesOfFive("Tq7-lockZ"), "the host's output");
        }
    }
    EXPECT_EQ(listing(dir), before) << "nothing is written";
}

// Nesting deeper than a phone's worker stack should carry is refused before anything is built,
// under a key that no method reads too; as deep as allowed still parses.
TEST_F(PasswordsTest, DeepNestingIsRefusedBeforeParsing) {
    const auto nested = [](std::size_t levels) {
        return "{\"PathFileZip\":\"x.zip\",\"Unread\":" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    NotingPerformer service;
    std::string listed;
    EXPECT_FALSE(service.ListZip(str2wstr(nested(200)), listed));
    EXPECT_EQ(service.record().message(), "Fail to open zip file")
        << "parsed, then the archive is missing";
    for (const std::size_t levels : {201, 60000}) {
        EXPECT_FALSE(service.ListZip(str2wstr(nested(levels)), listed));
        EXPECT_EQ(service.record().code(), 200);
        EXPECT_EQ(service.record().message(),
                  "parse error at line 1, column 232: syntax error while parsing value - "
                  "nesting deeper than 200 levels");
    }
}

// A password that fails the first check of the archive's first encrypted entry, so that no run
// draws the 1 in 256 that passes ZipCrypto's check byte.
std::string wrongPassword(const std::string& archive, const std::string& right) {
    const auto picked =
        run(script("make_passwords.py") + " --wrong " + quote(archive) + " " + quote(right));
    EXPECT_EQ(picked.status, 0) << picked.output;
    return picked.output.substr(0, picked.output.find('\n'));
}

// What encrypted_headers.py reads of an archive written by MakeZip.
json headers(const std::string& archive) {
    const auto read = run(script("encrypted_headers.py") + " " + quote(archive) + " 2>&1");
    EXPECT_EQ(read.status, 0) << read.output;
    return json::parse(read.output, nullptr, false);
}

// The fixtures' tree as "FilePaths": doc.txt deflates, noise.bin does not, big.bin streams.
json treeItems() {
    json items = json::array();
    for (const char* item : {"doc.txt", "empty.txt", "d", "noise.bin", "big.bin"}) {
        items.push_back(kFixtures + "tree/" + item);
    }
    return items;
}

std::string treeDigest(const std::string& folder) {
    const auto digest = run(script("tree_digest.py") + " tree " + quote(folder));
    EXPECT_EQ(digest.status, 0) << digest.output;
    return digest.output;
}

TEST_F(PasswordsTest, WrittenAesEntriesAreAe2WithAFreshSaltEach) {
    std::set<std::string> salts;
    std::size_t aesEntries = 0;
    for (const json& encryption : {json(), json("aes256")}) {
        for (int copy = 0; copy < 2; ++copy) {
            const std::string archive =
                dir + (encryption.is_null() ? "default" : "aes256") + std::to_string(copy) + ".zip";
            SCOPED_TRACE(archive);
            json request = {
                {"PathFileZip", archive}, {"FilePaths", treeItems()}, {"Password", kPassword}};
            if (!encryption.is_null()) {
                request["Encryption"] = encryption;
            }
            const Outcome outcome = call(Call::Zip, request);
            ASSERT_TRUE(outcome.answer) << outcome.message;
            const json entries = headers(archive);
            ASSERT_TRUE(entries.is_array());
            ASSERT_EQ(entries.size(), 6u);
            for (const json& entry : entries) {
                SCOPED_TRACE(entry.dump());
                const std::string name = entry["name"];
                if (entry["folder"]) {
                    EXPECT_EQ(entry["central"]["flags"].get<int>() & 1, 0);
                    EXPECT_EQ(entry["local"]["flags"].get<int>() & 1, 0);
                    EXPECT_TRUE(entry["aes"].is_null());
                    continue;
                }
                ++aesEntries;
                for (const char* header : {"central", "local"}) {
                    EXPECT_EQ(entry[header]["flags"].get<int>() & 1, 1) << header;
                    EXPECT_EQ(entry[header]["method"], 99) << header;
                    EXPECT_EQ(entry[header]["crc"], 0) << header << ": AE-2 has no CRC";
                }
                EXPECT_EQ(entry["aes"], (json{{"version", 2},
                                              {"vendor", "AE"},
                                              {"strength", 3},
                                              {"method", entry["method"]}}));
                EXPECT_EQ(entry["local_aes"], entry["aes"]);
                EXPECT_EQ(entry["encryption"], "aes256");
                // Noise and an empty file are stored; the text deflates.
                const int method = name == "doc.txt" || name == "big.bin" ? 8 : 0;
                EXPECT_EQ(entry["method"], method);
                if (method == 0) {
                    EXPECT_EQ(entry["central"]["compressed_size"].get<std::uint64_t>(),
                              entry["central"]["size"].get<std::uint64_t>() + 16 + 2 + 10)
                        << "salt, verifier and authentication code around the stored bytes";
                }
                salts.insert(entry["salt"].get<std::string>());
            }
            EXPECT_EQ(readFile(archive).find(kPassword), std::string::npos)
                << "the password is not in the archive";
        }
    }
    EXPECT_EQ(salts.size(), aesEntries) << "a salt of its own for every entry of every archive";
}

TEST_F(PasswordsTest, WrittenZipCryptoEntriesCarryTheirCrcAndADescriptor) {
    std::set<std::string> headerBytes;
    std::size_t files = 0;
    for (int copy = 0; copy < 2; ++copy) {
        const std::string archive = dir + "zipcrypto" + std::to_string(copy) + ".zip";
        SCOPED_TRACE(archive);
        const Outcome outcome = call(Call::Zip, {{"PathFileZip", archive},
                                                 {"FilePaths", treeItems()},
                                                 {"Password", kPassword},
                                                 {"Encryption", "zipcrypto"}});
        ASSERT_TRUE(outcome.answer) << outcome.message;
        const std::string bytes = readFile(archive);
        EXPECT_EQ(bytes.find(kPassword), std::string::npos);
        const json entries = headers(archive);
        ASSERT_TRUE(entries.is_array());
        ASSERT_EQ(entries.size(), 6u);
        for (const json& entry : entries) {
            SCOPED_TRACE(entry.dump());
            const std::string name = entry["name"];
            EXPECT_TRUE(entry["aes"].is_null());
            if (entry["folder"]) {
                EXPECT_EQ(entry["central"]["flags"].get<int>() & 1, 0);
                continue;
            }
            ++files;
            EXPECT_EQ(entry["encryption"], "zipcrypto");
            for (const char* header : {"central", "local"}) {
                EXPECT_EQ(entry[header]["flags"].get<int>() & 0x9, 0x9) << header;
                EXPECT_EQ(entry[header]["method"], name == "doc.txt" || name == "big.bin" ? 8 : 0);
            }
            ASSERT_FALSE(entry["descriptor"].is_null()) << "a data descriptor after the data";
            for (const char* field : {"crc", "compressed_size", "size"}) {
                EXPECT_EQ(entry["local"][field], entry["central"][field]) << field;
                EXPECT_EQ(entry["descriptor"][field], entry["central"][field]) << field;
            }
            if (entry["method"] == 0) {
                EXPECT_EQ(entry["central"]["compressed_size"].get<std::uint64_t>(),
                          entry["central"]["size"].get<std::uint64_t>() + 12);
            }
            headerBytes.insert(bytes.substr(entry["data_offset"].get<std::size_t>(), 12));
        }
        // Python's zipfile checks every CRC against the bytes it decrypts.
        const auto tested =
            run("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]);"
                " z.setpassword(sys.argv[2].encode()); print(z.testzip())\" " +
                quote(archive) + " " + quote(kPassword));
        EXPECT_EQ(tested.output, "None\n");
    }
    // The same files under the same password: only random header bytes tell them apart.
    EXPECT_EQ(headerBytes.size(), files) << "a random encryption header for every entry";
}

// bsdtar's archives of Cyrillic names in a code page, their password's bytes in that page, as
// older Windows tools derived keys: the UTF-8 password opens an AES entry when the names are
// read in a page that writes it as those bytes, on one thread and on four, and nothing else
// opens one (another page, UTF-8 names, the traditional cipher).
TEST_F(PasswordsTest, AesPasswordsInTheNamesCodePage) {
    const std::string pages = treeDigest(kFixtures + "pages");
    for (const json& row : cases()["pages"]) {
        for (const json& threads : {json(), json(4)}) {
            const std::string name = row["archive"];
            const std::string tag = name + "-" + row["encoding"].dump() + "-" + threads.dump();
            SCOPED_TRACE(tag + ": " + row["why"].get<std::string>());
            json request = unpackRequest(kFixtures + name, out(tag), row["password"]);
            if (!row["encoding"].is_null()) {
                request["Encoding"] = row["encoding"];
            }
            if (!threads.is_null()) {
                request["Threads"] = threads;
            }
            const Outcome outcome = call(Call::UnZip, request);
            if (row["extracts"]) {
                EXPECT_TRUE(outcome.answer) << outcome.code << " " << outcome.message;
                EXPECT_EQ(treeDigest(out(tag)), pages);
            } else {
                EXPECT_FALSE(outcome.answer);
                EXPECT_EQ(outcome.code, 454) << outcome.message;
                EXPECT_EQ(listing(out(tag)), "");
            }
            expectNoSecret(outcome, row["password"]);
        }
    }
}

// An archive without encrypted entries reads with a password as without one.
TEST_F(PasswordsTest, PlainArchivesReadWithAPasswordToo) {
    const std::string archive = dir + "plain.zip";
    ASSERT_EQ(
        run("cd " + quote(kFixtures + "tree") + " && zip -q -r " + quote(archive) + " .").status,
        0);
    const std::string tree = treeDigest(kFixtures + "tree");
    const Outcome unpacked = call(Call::UnZip, unpackRequest(archive, dir + "out/", "pass"));
    EXPECT_TRUE(unpacked.answer) << unpacked.message;
    EXPECT_EQ(treeDigest(dir + "out/"), tree);
    const Outcome with = call(Call::List, listRequest(archive, "pass"));
    const Outcome without = call(Call::List, listRequest(archive));
    EXPECT_TRUE(with.answer && without.answer);
    EXPECT_EQ(with.listing, without.listing);
    for (const json& entry : json::parse(with.listing, nullptr, false)) {
        EXPECT_FALSE(entry["Encrypted"].get<bool>());
        EXPECT_EQ(entry.value("Encryption", json("missing")), json()) << entry.dump();
    }
}

// Our archives extracted by 7-Zip and bsdtar, and for ZipCrypto by Info-ZIP's unzip and
// Python's zipfile, compared file by file with the tree; a Cyrillic password as its UTF-8 bytes.
TEST_F(PasswordsTest, WrittenArchivesAreReadByTheTools) {
    const std::string tree = treeDigest(kFixtures + "tree");
    for (const char* encryption : {"aes256", "zipcrypto"}) {
        for (const std::string& password : {std::string(kPassword), std::string(kCyrillic)}) {
            const std::string tag =
                std::string(encryption) + (password == kPassword ? "" : "-cyrillic");
            const std::string archive = dir + tag + ".zip";
            SCOPED_TRACE(archive);
            const Outcome outcome = call(Call::Zip, {{"PathFileZip", archive},
                                                     {"FilePaths", treeItems()},
                                                     {"Password", password},
                                                     {"Encryption", encryption}});
            ASSERT_TRUE(outcome.answer) << outcome.message;
            expectNoSecret(outcome, password);
            EXPECT_EQ(readFile(archive).find(password), std::string::npos);
            for (const json& entry : headers(archive)) {
                EXPECT_EQ(entry["encryption"], entry["folder"] ? json() : json(encryption))
                    << entry["name"];
            }
            const std::string pw = quote(password);
            std::vector<std::pair<std::string, std::string>> readers = {
                {"7z", "7z x -bd -bso0 -bsp0 -p" + pw + " -o{out} " + quote(archive)},
                {"bsdtar", "bsdtar -x --passphrase " + pw + " -C {out} -f " + quote(archive)},
            };
            if (std::string(encryption) == "zipcrypto") {
                readers.push_back({"unzip", "unzip -q -P " + pw + " -d {out} " + quote(archive)});
                readers.push_back(
                    {"zipfile",
                     "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                     "z.setpassword(sys.argv[3].encode()); z.extractall(sys.argv[2])\" " +
                         quote(archive) + " {out} " + pw});
            }
            const auto tested = run("7z t -bd -p" + pw + " " + quote(archive));
            EXPECT_EQ(tested.status, 0) << tested.output;
            for (auto& [reader, command] : readers) {
                SCOPED_TRACE(reader);
                const std::string target = dir + "by-" + reader + "-" + tag + "/";
                ASSERT_EQ(run("mkdir -p " + quote(target)).status, 0);
                const std::size_t at = command.find("{out}");
                command.replace(at, 5, quote(target));
                const auto extracted = run(command);
                EXPECT_EQ(extracted.status, 0) << extracted.output;
                EXPECT_EQ(treeDigest(target), tree);
            }
        }
    }
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Whether `password` passes the first check of the archive's first encrypted entry
// (make_passwords.py computes it with the format's own cipher and PBKDF2).
bool passesFirstCheck(const std::string& archive, const std::string& password) {
    const auto checked =
        run(script("make_passwords.py") + " --passes " + quote(archive) + " " + hex(password));
    EXPECT_EQ(checked.status, 0) << checked.output;
    return checked.output == "passes\n";
}

// Every byte of the password counts: a zero byte inside it, more than HMAC-SHA1's 64-byte
// block (a longer key is hashed first), four-byte UTF-8. A password that is only the row's
// beginning is wrong. 7-Zip and bsdtar read what MakeZip wrote (7-Zip takes passwords of up to
// 99 characters for AES, bsdtar none with a zero byte), Python's zipfile too, given the bytes.
TEST_F(PasswordsTest, EveryByteOfThePasswordCounts) {
    std::string longPassword;
    for (int i = 0; longPassword.size() < 90; ++i) {
        longPassword += "key" + std::to_string(i) + "-";
    }
    const struct {
        const char* what;
        std::string password;
        std::string beginning;
        bool onCommandLines;  // 7-Zip and bsdtar take it as an argument
    } rows[] = {
        {"zero byte", std::string("ab\0cd", 5), "ab", false},
        {"long", longPassword, longPassword.substr(0, longPassword.size() - 1), true},
        {"four-byte UTF-8", u8"p\U0001F600ss", "p", true},
    };
    for (const char* encryption : {"aes256", "zipcrypto"}) {
        for (const auto& row : rows) {
            const std::string tag = std::string(encryption) + "-" + row.what;
            SCOPED_TRACE(tag);
            const std::string archive = dir + tag + ".zip";
            const Outcome packed = call(Call::Zip, {{"PathFileZip", archive},
                                                    {"FilePaths", treeItems()},
                                                    {"Password", row.password},
                                                    {"Encryption", encryption}});
            ASSERT_TRUE(packed.answer) << packed.code << " " << packed.message;
            const std::string tree = treeDigest(kFixtures + "tree");
            const Outcome unpacked =
                call(Call::UnZip, unpackRequest(archive, dir + "out-" + tag + "/", row.password));
            EXPECT_TRUE(unpacked.answer) << unpacked.message;
            EXPECT_EQ(treeDigest(dir + "out-" + tag + "/"), tree);

            const Outcome beginning = call(
                Call::UnZip, unpackRequest(archive, dir + "beginning-" + tag + "/", row.beginning));
            EXPECT_FALSE(beginning.answer);
            EXPECT_EQ(beginning.code, passesFirstCheck(archive, row.beginning) ? 453 : 454)
                << beginning.message;

            if (row.onCommandLines) {
                const auto tested = run("7z t -bd -p" + quote(row.password) + " " + quote(archive));
                EXPECT_EQ(tested.status, 0) << tested.output;
                const std::string byTar = dir + "bsdtar-" + tag + "/";
                const auto extracted =
                    run("mkdir -p " + quote(byTar) + " && bsdtar -x --passphrase " +
                        quote(row.password) + " -C " + quote(byTar) + " -f " + quote(archive));
                EXPECT_EQ(extracted.status, 0) << extracted.output;
                EXPECT_EQ(treeDigest(byTar), tree);
            }
            if (std::string(encryption) == "zipcrypto") {
                const auto tested =
                    run("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]);"
                        " z.setpassword(bytes.fromhex(sys.argv[2])); print(z.testzip())\" " +
                        quote(archive) + " " + hex(row.password));
                EXPECT_EQ(tested.output, "None\n");
            }
        }
    }
}

// Plain entries chosen from a mixed archive are read whatever the password: it is tried on
// encrypted entries only.
TEST_F(PasswordsTest, PlainEntriesChosenFromAMixedArchiveNeedNoRightPassword) {
    for (const char* name : {"7z_mixed.zip", "zip_mixed.zip"}) {
        SCOPED_TRACE(name);
        const json* archive = nullptr;
        for (const json& candidate : cases()["archives"]) {
            archive = candidate["archive"] == name ? &candidate : archive;
        }
        ASSERT_NE(archive, nullptr);
        const json request = {{"PathFileZip", kFixtures + name},
                              {"Path", out(name)},
                              {"Password", (*archive)["wrong_password"]},
                              {"Entries", json::array({"empty.txt", "d/in.txt"})}};
        const Outcome outcome = call(Call::UnZip, request);
        EXPECT_TRUE(outcome.answer) << outcome.code << " " << outcome.message;
        EXPECT_EQ(listing(out(name)), "./d\n./d/in.txt\n./empty.txt\n");
        EXPECT_EQ(readFile(out(name) + "d/in.txt"), "in\n");
    }
}

// A tree at the sizes where the reader and the writer change their way: empty files, a folder
// and an empty one, 1 MiB + 1 and more than 4 MiB (read streamed), and noise that is stored.
void makeRoundTripTree(const std::string& root) {
    ASSERT_EQ(run("mkdir -p " + quote(root + "d/empty folder")).status, 0);
    writeFile(root + "empty.txt", "");
    writeFile(root + "d/empty too.txt", "");
    writeFile(root + "d/mib.bin", archivetest::sampleBytes(1024 * 1024 + 1, 5));
    writeFile(root + "big.bin", archivetest::sampleBytes(4 * 1024 * 1024 + 4097, 6));
    ASSERT_EQ(run("head -c 300000 /dev/urandom > " + quote(root + "noise.bin")).status, 0);
}

TEST_F(PasswordsTest, OwnArchivesRoundTripAtEveryLevel) {
    const std::string root = dir + "tree/";
    makeRoundTripTree(root);
    const std::string tree = treeDigest(root);
    const std::string password = kPassword;
    json items = json::array();
    for (const char* item : {"empty.txt", "d", "big.bin", "noise.bin"}) {
        items.push_back(root + item);
    }
    // Workers compress and write the files' data too: the entries are encrypted all the same.
    for (const char* encryption : {"aes256", "zipcrypto"}) {
        for (const auto& [level, threads] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{6, 1},
                                             std::pair{9, 1}, std::pair{6, 4}}) {
            const std::string tag = std::string(encryption) + "-" + std::to_string(level) + "-" +
                                    std::to_string(threads);
            SCOPED_TRACE(tag);
            const std::string archive = dir + tag + ".zip";
            const Outcome packed = call(Call::Zip, {{"PathFileZip", archive},
                                                    {"FilePaths", items},
                                                    {"Level", level},
                                                    {"Password", password},
                                                    {"Encryption", encryption},
                                                    {"Threads", threads}});
            ASSERT_TRUE(packed.answer) << packed.message;
            EXPECT_EQ(readFile(archive).find(password), std::string::npos);
            json unpackOnThreads = unpackRequest(archive, dir + "out-" + tag + "/", password);
            unpackOnThreads["Threads"] = threads;
            const Outcome unpacked = call(Call::UnZip, unpackOnThreads);
            EXPECT_TRUE(unpacked.answer) << unpacked.message;
            EXPECT_EQ(treeDigest(dir + "out-" + tag + "/"), tree);

            const Outcome listed = call(Call::List, listRequest(archive));
            ASSERT_TRUE(listed.answer) << listed.message;
            for (const json& entry : json::parse(listed.listing)) {
                SCOPED_TRACE(entry.dump());
                const bool folder = entry["Folder"];
                EXPECT_EQ(entry["Encrypted"], !folder);
                EXPECT_EQ(entry.value("Encryption", json("missing")),
                          folder ? json() : json(encryption));
                const bool deflates = level > 0 && entry["Name"] != "noise.bin" &&
                                      entry["Size"].get<std::uint64_t>() > 0;
                EXPECT_EQ(entry["Method"], deflates ? 8 : 0);
            }

            json wrongOnThreads = unpackRequest(archive, dir + "wrong-" + tag + "/",
                                                wrongPassword(archive, password));
            wrongOnThreads["Threads"] = threads;
            const Outcome wrong = call(Call::UnZip, wrongOnThreads);
            EXPECT_FALSE(wrong.answer);
            EXPECT_EQ(wrong.code, 454);
            EXPECT_EQ(wrong.message.rfind("Wrong password for zip file ", 0), 0u) << wrong.message;
            for (const Outcome* outcome : {&packed, &unpacked, &listed, &wrong}) {
                expectNoSecret(*outcome, password);
            }
        }
    }
}

// The keys pass the add-in's boundary as the script wrote them, and GetLastError names the
// entry, not the password.
TEST_F(PasswordsTest, ThroughTheHost) {
    hostsim::Host host;
    const std::string archive = dir + "host.zip";
    const json pack = {{"PathFileZip", archive},
                       {"FilePaths", json::array({kFixtures + "tree/doc.txt"})},
                       {"Password", kCyrillic}};
    ASSERT_TRUE(host.component.makeZip(pack.dump())) << host.component.lastError();
    std::string listed;
    ASSERT_TRUE(host.component.listZip(listRequest(archive).dump(), listed));
    EXPECT_EQ(json::parse(listed).at(0).value("Encryption", json()), "aes256");
    EXPECT_TRUE(host.component.makeUnZip(unpackRequest(archive, dir + "out/", kCyrillic).dump()))
        << host.component.lastError();
    EXPECT_TRUE(readFile(dir + "out/doc.txt") == readFile(kFixtures + "tree/doc.txt"));
    EXPECT_FALSE(host.component.makeUnZip(
        unpackRequest(archive, dir + "wrong/", wrongPassword(archive, kCyrillic)).dump()));
    EXPECT_EQ(host.component.lastError(), "Wrong password for zip file doc.txt");
    EXPECT_EQ(host.memory.outstandingBlocks(), 0u);
}

}  // namespace
