#pragma once

// Secrets (a password, a key derived from it) are kept in buffers of their own so that every
// copy the service makes can be wiped: an ordinary std::string or vector leaves its old bytes in
// freed memory whenever it grows, shrinks or dies.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Bytes of a secret (a password, a derived key): wiped when destroyed or reassigned. Move-only;
// a moved-from SecretBytes is empty. An empty one holds no buffer and data() is null.
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::string_view bytes);
    // Copies `size` bytes from `data` (which may be null when `size` is 0).
    SecretBytes(const unsigned char* data, std::size_t size);
    // `size` zero bytes, for a secret to be written into (a derived key).
    explicit SecretBytes(std::size_t size);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    const unsigned char* data() const { return bytes_.get(); }
    unsigned char* data() { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

  private:
    void wipe();

    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
};

// Overwrites with zeros in a way the compiler may not drop as a dead store.
void wipeBytes(void* data, std::size_t size);
// Wipes the string's whole buffer, the bytes past its size that earlier contents left there
// included, then clears it. The buffer itself stays allocated (capacity is unchanged).
void wipeString(std::string& text);
void wipeString(std::wstring& text);
