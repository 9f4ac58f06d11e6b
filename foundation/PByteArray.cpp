/*
 * Implements a byte buffer whose copies share one payload until a change. Non-const access and
 * cursor steps call detach() first, which copies a shared payload; const access reads it in place.
 * Pointers and references handed out lead into the payload of that moment, so fetch them again
 * once the array has been copied or detached.
 */
#include "PByteArray.h"

#include <cstring>

#include "PByteArrayPrivate.h"

namespace {

// The bytes are left uninitialised, so the caller has to fill them. A size of 0 still yields a
// non-null block.
std::shared_ptr<PByteArrayPrivate> makeBlock(unsigned long size) {
    auto payload = std::make_shared<PByteArrayPrivate>();
    payload->data.reset(new unsigned char[size]);
    payload->size = size;
    return payload;
}

}  // namespace

PByteArray::PByteArray() : d(std::make_shared<PByteArrayPrivate>()) {}

PByteArray::PByteArray(const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    // "abc" gives a size of 4, the terminating zero included.
    d = makeBlock(static_cast<unsigned long>(length) + 1);
    std::memcpy(d->data.get(), text, static_cast<std::size_t>(length) + 1);
}

PByteArray::PByteArray(unsigned char* bytes, unsigned long size) {
    if (size == 0) {
        d = std::make_shared<PByteArrayPrivate>();
        return;
    }
    d = makeBlock(size);
    std::memcpy(d->data.get(), bytes, size);
}

PByteArray::PByteArray(unsigned char value, unsigned long size) {
    if (size == 0) {
        d = std::make_shared<PByteArrayPrivate>();
        return;
    }
    d = makeBlock(size);
    std::memset(d->data.get(), value, size);
}

PByteArray::PByteArray(const PByteArray& other) = default;

PByteArray::PByteArray(PByteArray&& other) noexcept : d(std::move(other.d)) {
    // Allocating the replacement could throw; a payload that cannot be made leaves the source
    // without one rather than ending the program, and every operation below tolerates that.
    try {
        other.d = std::make_shared<PByteArrayPrivate>();
    } catch (...) {
    }
}

PByteArray::~PByteArray() = default;

PByteArray& PByteArray::operator=(const PByteArray& other) {
    d = other.d;
    return *this;
}

bool PByteArray::operator==(const PByteArray& other) {
    // Equal sizes keep memcmp inside both blocks; two empty arrays are equal without calling it,
    // as their data may be null.
    if (size() != other.size()) {
        return false;
    }
    return size() == 0 || std::memcmp(constData(), other.constData(), size()) == 0;
}

void PByteArray::detach() {
    if (!d || d.use_count() == 1) {
        return;
    }
    auto copy = makeBlock(d->size);
    if (d->size != 0) {
        std::memcpy(copy->data.get(), d->data.get(), d->size);
    }
    // Keeps * and [] on the same byte after the copy.
    copy->cursor = d->cursor;
    // Replaced last, so an allocation that throws above leaves the array on its shared payload.
    d = std::move(copy);
}

unsigned char* PByteArray::data() {
    detach();
    return d ? d->data.get() : nullptr;
}

const unsigned char* PByteArray::data() const {
    return constData();
}

const unsigned char* PByteArray::constData() const {
    return d ? d->data.get() : nullptr;
}

unsigned long PByteArray::size() const {
    return d ? d->size : 0;
}

unsigned char& PByteArray::operator*() {
    detach();
    return d->data[d->cursor];
}

unsigned char& PByteArray::operator[](unsigned long index) {
    detach();
    return d->data[d->cursor + index];
}

unsigned char PByteArray::operator[](unsigned long index) const {
    return d->data[d->cursor + index];
}

PByteArray& PByteArray::operator++() {
    detach();
    // Written as cursor + 1 because size - 1 would wrap around for an empty array. With 3 bytes
    // the cursor stops at 2.
    if (d && d->cursor + 1 < d->size) {
        ++d->cursor;
    }
    return *this;
}

PByteArray& PByteArray::operator++(int) {
    // The result is the array after the step, not its earlier state: on the bytes 10, 20 with the
    // cursor at 0, *a++ yields 20.
    return ++*this;
}

PByteArray& PByteArray::operator--() {
    detach();
    if (d && d->cursor > 0) {
        --d->cursor;
    }
    return *this;
}

PByteArray& PByteArray::operator--(int) {
    return --*this;
}
