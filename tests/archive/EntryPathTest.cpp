// The entry-name policy on its own: which names may be written, and where an entry goes below a
// destination that is a text prefix.

#include <gtest/gtest.h>

#include <string>

#include "EntryPath.h"

namespace {

struct PlaceCase {
    const char* destination;
    const char* name;
    bool allowed;
    const char* folder;    // the destination's folder part
    const char* relative;  // below it
    const char* entryFolder;
    const char* leaf;
};

const PlaceCase kPlaces[] = {
    {"out/", "a.txt", true, "out/", "a.txt", "", "a.txt"},
    {"out/", "d/e/a.txt", true, "out/", "d/e/a.txt", "d/e/", "a.txt"},
    {"out/", "d/", true, "out/", "d/", "d/", ""},
    {"out/pre", "a.txt", true, "out/", "prea.txt", "", "prea.txt"},
    {"pre", "a.txt", true, "", "prea.txt", "", "prea.txt"},
    {"", "a.txt", true, "", "a.txt", "", "a.txt"},
    {"/abs/out/", "./x", true, "/abs/out/", "./x", "./", "x"},
    {"out/", "a..b/c..", true, "out/", "a..b/c..", "a..b/", "c.."},
    // Refused: they would leave the destination or be cut short.
    {"out/", "../x", false, "", "", "", ""},
    {"out/", "d/../../x", false, "", "", "", ""},
    {"out/", "d/..", false, "", "", "", ""},
    {"out/", "/etc/x", false, "", "", "", ""},
    {"out/.", "./x", false, "", "", "", ""},          // "out/" + "../x"
    {"out/..", "x", true, "out/", "..x", "", "..x"},  // a file "..x", no climb
};

TEST(EntryPathTest, PlacesEntriesBelowTheDestination) {
    for (const PlaceCase& c : kPlaces) {
        SCOPED_TRACE(std::string(c.destination) + " + " + c.name);
        EntryPlace place;
        place.destinationFolder = "junk";
        place.relative = "junk";
        ASSERT_EQ(placeEntry(c.destination, c.name, place), c.allowed);
        if (!c.allowed) {
            continue;
        }
        EXPECT_EQ(place.destinationFolder, c.folder);
        EXPECT_EQ(place.relative, c.relative);
        EXPECT_EQ(place.folder(), c.entryFolder);
        EXPECT_EQ(place.leaf(), c.leaf);
    }
}

TEST(EntryPathTest, NamesWithAZeroByteAreRefused) {
    EntryPlace place;
    EXPECT_FALSE(placeEntry("out/", std::string("a\0/../../x", 10), place));
    EXPECT_FALSE(isSafeEntryName(std::string("a\0b", 3)));
    EXPECT_TRUE(isSafeEntryName("a\xd0\x96.txt"));
}

TEST(EntryPathTest, PackedNamesAndTheirUtf8Mark) {
    struct Case {
        const char* path;
        const char* name;
        bool utf8;
    } cases[] = {
        {"/sdcard/docs/a.pdf", "a.pdf", false},
        {"a.pdf", "a.pdf", false},
        {"docs/", "", false},
        {"/tmp/\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.txt",
         "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.txt", true},
        {"x/\x7f.txt", "\x7f.txt", false},
        {"x/\xc3\xa9", "\xc3\xa9", true},
        // Bytes that are no UTF-8 (a Linux name is bytes) are stored unmarked, as Info-ZIP's zip
        // stores them: marked, Python's zipfile and Java refuse the whole archive.
        {"x/\x80", "\x80", false},
        {"x/caf\xe9.txt", "caf\xe9.txt", false},
        {"x/\xc3\xa9\xe9", "\xc3\xa9\xe9", false},
        {"x/\xc0\xaf", "\xc0\xaf", false},          // overlong "/"
        {"x/\xed\xa0\x80", "\xed\xa0\x80", false},  // a surrogate
        {"x/\xe2\x82", "\xe2\x82", false},          // cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(entryNameOf(c.path), c.name);
        EXPECT_EQ(needsUtf8Flag(entryNameOf(c.path)), c.utf8);
    }
}

}  // namespace
