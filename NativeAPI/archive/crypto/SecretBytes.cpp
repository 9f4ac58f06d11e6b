#include "crypto/SecretBytes.h"

#include "crypto/MbedTlsVersions.h"

#include <cstring>
#include <utility>

SecretBytes::SecretBytes(std::string_view bytes)
    : SecretBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) {}

SecretBytes::SecretBytes(const unsigned char* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    bytes_ = std::make_unique<unsigned char[]>(size);
    std::memcpy(bytes_.get(), data, size);
    size_ = size;
}

SecretBytes::SecretBytes(std::size_t size) {
    if (size == 0) {
        return;
    }
    bytes_ = std::make_unique<unsigned char[]>(size);  // value-initialised: zeros
    size_ = size;
}

SecretBytes::~SecretBytes() {
    wipe();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SecretBytes::wipe() {
    wipeBytes(bytes_.get(), size_);
    bytes_.reset();
    size_ = 0;
}

void wipeBytes(void* data, std::size_t size) {
    if (size != 0) {
        mbedtls_platform_zeroize(data, size);
    }
}

namespace {

// Growing to the capacity never reallocates, and makes every byte of the buffer part of the
// string, so the wipe stays within what the string may legally be written through.
template <typename Text>
void wipeWholeBuffer(Text& text) {
    text.resize(text.capacity());
    wipeBytes(text.data(), text.size() * sizeof(typename Text::value_type));
    text.clear();
}

}  // namespace

void wipeString(std::string& text) {
    wipeWholeBuffer(text);
}

void wipeString(std::wstring& text) {
    wipeWholeBuffer(text);
}
