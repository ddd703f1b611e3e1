/*
 * Unpacks one member by walking the archive from its back: the end record gives the directory's
 * offset, the matching directory entry gives method, sizes and the local header's offset, and the
 * local header tells where the data starts. Reader wraps the bytes for these steps, and its Fits
 * has to be asked before U16, U32 or View touch an offset taken from the archive.
 */
#include "records/zip_member.h"

#include <zlib.h>

#include <cstdint>

namespace {

constexpr std::uint32_t EndOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t DirectoryEntrySignature = 0x02014b50;
constexpr std::uint32_t LocalHeaderSignature = 0x04034b50;
constexpr std::size_t EndOfDirectorySize = 22;
constexpr std::size_t DirectoryEntrySize = 46;
constexpr std::size_t LocalHeaderSize = 30;
// Members larger than this are not unpacked; a workbook sheet stays far below it.
constexpr std::uint32_t MaxMemberSize = 1u << 30;

// Little-endian reads that fail instead of reading past the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool Fits(std::size_t at, std::size_t size) const {
    // Comparing with the bytes left, rather than testing at + size, keeps a huge size from
    // wrapping round and passing.
    return at <= bytes_.size() && size <= bytes_.size() - at;
  }
  std::uint32_t U16(std::size_t at) const { return Byte(at) | Byte(at + 1) << 8; }
  std::uint32_t U32(std::size_t at) const { return U16(at) | U16(at + 2) << 16; }
  std::string_view View(std::size_t at, std::size_t size) const { return bytes_.substr(at, size); }
  std::size_t Size() const { return bytes_.size(); }

 private:
  // Without the cast a byte such as 0x80 could be sign-extended where char is signed and spoil the
  // OR in U16.
  std::uint32_t Byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
  std::string_view bytes_;
};

std::optional<std::string> Inflate(std::string_view data, std::uint32_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  // Negative window bits select raw deflate data, since zip members carry no zlib header or
  // checksum.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  // The output must end exactly at the declared size; a shorter or longer stream counts as
  // damaged.
  const bool complete = result == Z_STREAM_END && stream.total_out == size;
  inflateEnd(&stream);
  if (!complete) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> ZipMember(std::string_view archive, std::string_view name) {
  const Reader zip(archive);
  if (zip.Size() < EndOfDirectorySize) return std::nullopt;
  // The end record sits at the very end, followed only by a comment of up to 65535 bytes.
  std::size_t end = zip.Size() - EndOfDirectorySize;
  // For 100000 bytes the search runs from 99978 down to 34443; a small archive is searched down to
  // 0.
  const std::size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
  while (zip.U32(end) != EndOfDirectorySignature) {
    if (end == lowest) return std::nullopt;
    --end;
  }
  const std::uint32_t entries = zip.U16(end + 10);
  std::size_t at = zip.U32(end + 16);
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (!zip.Fits(at, DirectoryEntrySize) || zip.U32(at) != DirectoryEntrySignature) {
      return std::nullopt;
    }
    const std::uint32_t method = zip.U16(at + 10);
    const std::uint32_t packed = zip.U32(at + 20);
    const std::uint32_t size = zip.U32(at + 24);
    const std::size_t nameLength = zip.U16(at + 28);
    const std::size_t entryLength =
        DirectoryEntrySize + nameLength + zip.U16(at + 30) + zip.U16(at + 32);
    const std::size_t local = zip.U32(at + 42);
    if (!zip.Fits(at, entryLength)) return std::nullopt;
    // The first entry with this exact name wins, so a later duplicate is never reached.
    if (zip.View(at + DirectoryEntrySize, nameLength) == name) {
      if (!zip.Fits(local, LocalHeaderSize) || zip.U32(local) != LocalHeaderSignature) {
        return std::nullopt;
      }
      // The local header has its own name and extra lengths, which may differ from the
      // directory's, so they are read again here.
      const std::size_t data = local + LocalHeaderSize + zip.U16(local + 26) + zip.U16(local + 28);
      // The limit is tested before Inflate allocates a buffer of the declared size.
      if (!zip.Fits(data, packed) || size > MaxMemberSize) return std::nullopt;
      const std::string_view bytes = zip.View(data, packed);
      if (method == 0) {
        if (packed != size) return std::nullopt;
        return std::string(bytes);
      }
      if (method == Z_DEFLATED) return Inflate(bytes, size);
      return std::nullopt;
    }
    at += entryLength;
  }
  return std::nullopt;
}
