// "Encoding": "auto" over everyday file names of the languages whose code pages it weighs,
// listed by "ListZip" through the host simulator: archives of Python's zipfile written as Windows
// tools write them (tests/archive/make_world_languages.py, which keeps the words). Each archive
// must read as written, or at worst as CP437 as Python's zipfile and unzip read it, and never
// in another script; archives of several names and of folders must read as written, every
// folder whole. The one exception is an archive whose every name happens to be valid UTF-8
// with no word of two alphabets (GBK's 通知.txt is CD A8 D6 AA 2E 74 78 74, two combining marks
// in UTF-8): nothing in its headers tells it from an archive of UTF-8 names written without the
// flag, and it may read as UTF-8. A UTF-8 reading with a word of two alphabets (GBK's 图片.txt
// as "ͼƬ.txt", a Greek letter beside a Latin one) is a wrong one.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <string>

#include "ArchiveTestSupport.h"
#include "HostSimulator.h"

namespace {

using archivetest::jsonText;
using archivetest::quote;
using archivetest::run;
using nlohmann::json;

class WorldLanguagesTest : public archivetest::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        const auto made =
            run("python3 " +
                quote(archivetest::sourceDir() + "/tests/archive/make_world_languages.py") + " " +
                quote(dir));
        ASSERT_EQ(made.status, 0) << made.output;
        manifest = json::parse(archivetest::readFile(dir + "manifest.json"));
    }

    // The names of the archive's entries under "auto", in the central directory's order.
    json autoNames(const std::string& archive) {
        std::string text = "junk";
        const std::string request =
            "{\"PathFileZip\":" + jsonText(dir + archive) + ",\"Encoding\":\"auto\"}";
        EXPECT_TRUE(host.component.listZip(request, text)) << host.component.lastError();
        json names = json::array();
        for (const json& entry : json::parse(text, nullptr, false)) {
            names.push_back(entry["Name"]);
        }
        return names;
    }

    hostsim::Host host;
    json manifest;
};

enum class Reading { AsWritten, Cp437, Utf8, Other };

struct Tally {
    int asWritten = 0;
    int cp437 = 0;
    int utf8 = 0;
    int other = 0;
};

TEST_F(WorldLanguagesTest, AutoReadsEachLanguageRightOrAsCp437) {
    ASSERT_TRUE(manifest.is_array());
    ASSERT_FALSE(manifest.empty());
    std::map<std::string, Tally> tallies;  // per language and page
    for (const json& record : manifest) {
        const std::string archive = record["archive"];
        const json names = autoNames(archive);
        const json& entries = record["entries"];
        ASSERT_EQ(names.size(), entries.size()) << archive;
        bool asWritten = true;
        bool cp437 = true;
        bool utf8 = true;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            asWritten = asWritten && names[i] == entries[i]["name"];
            cp437 = cp437 && names[i] == entries[i]["cp437"];
            utf8 = utf8 && entries[i].contains("utf8") && names[i] == entries[i]["utf8"];
        }
        const Reading reading = asWritten ? Reading::AsWritten
                                : cp437   ? Reading::Cp437
                                : utf8    ? Reading::Utf8
                                          : Reading::Other;
        SCOPED_TRACE(archive + " " + entries.dump() + " read as " + names.dump());
        EXPECT_NE(reading, Reading::Other) << "a wrong script, or names read in two pages";
        if (record["kind"] != "one name") {
            // Several names, or a folder and its files, carry evidence enough.
            EXPECT_EQ(reading, Reading::AsWritten);
        }
        Tally& tally = tallies[std::string(record["language"]) + " " + std::string(record["page"])];
        if (record["kind"] == "one name") {
            ++(reading == Reading::AsWritten ? tally.asWritten
               : reading == Reading::Cp437   ? tally.cp437
               : reading == Reading::Utf8    ? tally.utf8
                                             : tally.other);
        }
    }
    for (const auto& [what, tally] : tallies) {
        std::cout << what << ": " << tally.asWritten << " as written, " << tally.cp437
                  << " as CP437, " << tally.utf8 << " as UTF-8, " << tally.other << " otherwise\n";
    }
}

}  // namespace
