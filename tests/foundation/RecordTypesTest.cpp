// The error record and the shared byte array that the archive service passes around.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "PByteArray.h"
#include "PError.h"

namespace {

// The fields stand in the order in which they are rendered, which is not the order of the PError
// constructor: that takes code and message first.
struct RenderCase {
    const char* module;
    const char* method;
    int line;
    int code;
    const char* message;
    const char* rendering;
};

// A module or method is followed by a colon and is left out when empty. The line number appears
// only when positive, so -4 gives "m:f:[3]x", while the code is always printed, even as 0 or -1.
const RenderCase kRenderings[] = {
    {"", "", 0, 0, "", "[0]"},         {"m", "f", 7, 3, "x", "m:f:7[3]x"},
    {"m", "", 7, 3, "x", "m:7[3]x"},   {"", "", 7, 3, "x", "7[3]x"},
    {"m", "f", 0, 3, "x", "m:f:[3]x"}, {"m", "f", -4, 3, "x", "m:f:[3]x"},
    {"", "", 0, -1, "", "[-1]"},
};

TEST(PErrorTest, RendersEveryCombinationOfFields) {
    for (const RenderCase& c : kRenderings) {
        SCOPED_TRACE(c.rendering);
        EXPECT_EQ(PError(c.code, c.message, c.module, c.method, c.line).toString(), c.rendering);
    }
    EXPECT_EQ(PError().toString(), "[0]");
    EXPECT_EQ(PError(452, "Fail to create zip file").toString(), "[452]Fail to create zip file");
}

// Copies are handles to one record: setError and setInfo on either are seen through both. Only
// clear separates, giving the object it is called on an empty record and leaving the others as
// they were.
TEST(PErrorTest, CopiesShareOnePayloadUntilCleared) {
    PError first(1, "one", "mod", "fn", 5);
    PError copy = first;
    copy.setError(2, "two");
    EXPECT_EQ(first.code(), 2);
    EXPECT_EQ(first.message(), "two");
    copy.setInfo("m2", "f2", 9);
    EXPECT_EQ(first.module(), "m2");
    EXPECT_EQ(first.line(), 9);

    copy.clear();
    EXPECT_EQ(copy.toString(), "[0]");
    EXPECT_EQ(first.toString(), "m2:f2:9[2]two");

    // The same check in the other direction: this time the older handle is cleared and the newer
    // one must keep the record.
    PError other = first;
    first.clear();
    EXPECT_EQ(other.toString(), "m2:f2:9[2]two");
    EXPECT_EQ(first.code(), 0);
}

TEST(PErrorTest, AssignedRecordOutlivesItsSource) {
    PError target;
    {
        PError source(453, "fail to read proper data", "m", "", 12);
        // After this block the source is gone, so the target has to keep the payload alive itself.
        target = source;
    }
    EXPECT_EQ(target.toString(), "m:12[453]fail to read proper data");
}

TEST(PByteArrayTest, ConstructorsGiveTheDocumentedBytes) {
    const PByteArray text("abc");
    // Construction from text counts the terminating zero: "abc" gives 4 bytes, and the empty text
    // below gives 1, not 0.
    ASSERT_EQ(text.size(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.constData()), 4),
              std::string("abc\0", 4));

    const PByteArray emptyText("");
    ASSERT_EQ(emptyText.size(), 1u);
    EXPECT_EQ(emptyText[0], 0);

    const PByteArray filled(static_cast<unsigned char>(7), 3);
    ASSERT_EQ(filled.size(), 3u);
    for (unsigned long i = 0; i < 3; ++i) {
        EXPECT_EQ(filled[i], 7);
    }

    unsigned char source[] = {1, 2, 3};
    PByteArray copied(source, 3);
    source[0] = 9;
    EXPECT_EQ(copied[0], 1) << "the array keeps a copy, not the caller's buffer";
}

TEST(PByteArrayTest, ZeroSizesGiveAnArrayWithoutABlock) {
    unsigned char junk[] = {5};
    // A size of 0 decides the outcome, whatever source pointer or fill value comes with it.
    const PByteArray arrays[] = {PByteArray(), PByteArray(junk, 0),
                                 PByteArray(static_cast<unsigned char>(7), 0)};
    for (const PByteArray& array : arrays) {
        EXPECT_EQ(array.size(), 0u);
        EXPECT_EQ(array.constData(), nullptr);
        EXPECT_EQ(array.data(), nullptr);
    }
}

TEST(PByteArrayTest, WritingDetachesASharedPayload) {
    PByteArray a("xyz");
    PByteArray b;
    b = a;
    // Compare before calling data(): the non-const call already detaches a shared payload, even if
    // nothing is then written.
    EXPECT_EQ(a.constData(), b.constData());
    unsigned char* writable = b.data();
    EXPECT_NE(writable, a.constData());
    writable[0] = 'Q';
    EXPECT_EQ(a[0], 'x');
    EXPECT_EQ(b[0], 'Q');

    // The cursor belongs to each array, while the bytes are shared until a write. Indexing counts
    // from the cursor, so c[0] is the second byte, and writing through *c detaches c, which leaves
    // a[1] as 'y'.
    PByteArray c = a;
    ++c;
    EXPECT_EQ(a[0], 'x') << "the cursor of the source stays put";
    EXPECT_EQ(c[0], 'y');
    *c = 'W';
    EXPECT_EQ(a[1], 'y');
}

TEST(PByteArrayTest, CursorStaysInsideTheArray) {
    // The constructor takes a non-const pointer, hence the casts. The size 3 leaves out the
    // terminating zero, so 'c' is the last byte. The cursor goes 0, 0 (held), 1, 2, 2, 2 and then
    // back to 1, where 'b' stands.
    PByteArray array(reinterpret_cast<unsigned char*>(const_cast<char*>("abc")), 3);
    array--;
    EXPECT_EQ(array[0], 'a') << "decrement at 0 keeps the cursor at 0";
    ++array;
    EXPECT_EQ(array[1], 'c') << "after one increment, index 1 is the third byte";
    array++;
    ++array;
    ++array;
    EXPECT_EQ(*array, 'c') << "increments stop on the last byte";
    PByteArray& same = (--array);
    EXPECT_EQ(&same, &array);
    EXPECT_EQ(*array, 'b');
    EXPECT_EQ(&(array++), &array) << "postfix returns this array, not a copy";

    PByteArray empty;
    ++empty;
    empty++;
    EXPECT_EQ(empty.size(), 0u);
}

TEST(PByteArrayTest, DetachingAnEmptySharedArrayMakesABlock) {
    PByteArray a;
    PByteArray b = a;
    // Detaching allocates even for no bytes, so a non-null constData() does not mean that there is
    // content; size() has to be asked.
    b.detach();
    EXPECT_NE(b.constData(), nullptr);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(a.constData(), nullptr);
}

TEST(PByteArrayTest, EqualityComparesContents) {
    PByteArray a("same");
    PByteArray b("same");
    PByteArray c("diff");
    // With their zeros, "sam" has 4 bytes and "same" has 5, so these two differ in size already.
    PByteArray shorter("sam");
    PByteArray empty;
    PByteArray alsoEmpty(static_cast<unsigned char>(1), 0);
    EXPECT_TRUE(a == a);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == shorter);
    EXPECT_TRUE(empty == alsoEmpty);
    EXPECT_FALSE(empty == a);
    ++b;
    EXPECT_TRUE(a == b) << "the cursor is not part of the contents";
}

TEST(PByteArrayTest, MovedFromArrayStaysUsableAndEmpty) {
    PByteArray a("moved");
    // Taken before the move, so that the next check can tell a handed-over block from a copied
    // one.
    const unsigned char* bytes = a.constData();
    PByteArray c(std::move(a));
    EXPECT_EQ(c.constData(), bytes);
    EXPECT_EQ(c.size(), 6u);
    // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.constData(), nullptr);
    EXPECT_EQ(a.data(), nullptr);
    ++a;
    --a;
    EXPECT_TRUE(a == PByteArray());
    // Assignment brings the moved-from array back into use, sharing the block that c now holds.
    a = c;
    EXPECT_EQ(a.constData(), c.constData());
}

}  // namespace
