/*
 * Verifies a downloaded file against a minisign signature file using libsodium's Ed25519 routines.
 * parse_signature splits the four-line signature text and decodes its two base64 lines into a
 * Signature. signed_message produces the bytes that were signed, either the whole file or its
 * BLAKE2b-512 digest. verify_minisign then checks the key id, the file signature and the global
 * signature over the trusted comment, in that order, and returns the comment only when all three
 * pass.
 */
#include "platform/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace kestrum {

namespace {

// The decoded signature file: `prehashed` comes from the algorithm tag, key_id names the signing
// key, and global_signature signs `signature` followed by trusted_comment.
struct Signature {
  bool prehashed;
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

// Splits on '\n' and drops one trailing '\r' per line. A final newline adds no empty line, because
// the loop stops once the text is used up: "a\nb\n" gives two lines, while "a\n\nb" gives three.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  auto lines = lines_of(text);
  // There must be exactly four lines: untrusted comment, base64 signature, trusted comment, base64
  // global signature. A blank line anywhere between them changes the count and fails.
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(trusted_prefix))
    return std::unexpected(std::string("the signature is not a minisign signature"));
  auto body = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // The body is a 2-byte algorithm tag, the 8-byte key id and the Ed25519 signature, so with
  // crypto_sign_BYTES of 64 it must decode to exactly 74 bytes.
  if (!body || body->size() != 2 + 8 + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("the signature is not a minisign signature"));
  std::string_view algorithm(reinterpret_cast<const char*>(body->data()), 2);
  if (algorithm != "ED" && algorithm != "Ed")
    return std::unexpected(std::string("the signature uses an unknown algorithm"));
  // Only the tag "ED" means prehashed; "Ed" signs the raw file bytes.
  Signature signature{.prehashed = algorithm == "ED", .key_id = {}, .signature = {},
                      .trusted_comment = std::string(lines[2].substr(trusted_prefix.size())), .global_signature = {}};
  std::copy_n(body->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(body->begin() + 10, crypto_sign_BYTES, signature.signature.begin());
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

// The prehashed form signs the file's BLAKE2b-512 digest, so a large
// package is hashed in pieces instead of held in memory.
std::expected<std::vector<unsigned char>, std::string> signed_message(const std::filesystem::path& file,
                                                                      bool prehashed) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + file.string());
  if (!prehashed) return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::array<char, 64 * 1024> chunk;
  // read fails on the last, partial chunk, but gcount is still positive then, so the tail is
  // hashed before the loop ends.
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                              static_cast<unsigned long long>(in.gcount()));
  // End of file also sets failbit, so only badbit is taken as a real read error.
  if (in.bad()) return std::unexpected("cannot read " + file.string());
  std::vector<unsigned char> digest(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

}  // namespace

std::expected<std::string, std::string> verify_minisign(const UpdaterConfig& key, std::string_view signature_file,
                                                        const std::filesystem::path& file) {
  // sodium_init answers 0 on first start and 1 when already started, so calling it on every
  // verification is allowed; only a negative answer is a failure.
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium cannot start"));
  auto signature = parse_signature(signature_file);
  if (!signature) return std::unexpected(signature.error());
  // The 8 key-id bytes are compared with the configured key's id before the file is opened, so a
  // file signed with another key is rejected without being hashed.
  if (!std::equal(signature->key_id.begin(), signature->key_id.end(), key.key_id.begin()))
    return std::unexpected(std::string("the package was signed with another key"));
  auto message = signed_message(file, signature->prehashed);
  if (!message) return std::unexpected(message.error());
  if (crypto_sign_verify_detached(signature->signature.data(), message->data(), message->size(),
                                  key.public_key.data()) != 0)
    return std::unexpected(std::string("the package's signature does not verify"));
  // The global signature covers the file signature and the trusted comment together.
  std::vector<unsigned char> global(signature->signature.begin(), signature->signature.end());
  global.insert(global.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
  if (crypto_sign_verify_detached(signature->global_signature.data(), global.data(), global.size(),
                                  key.public_key.data()) != 0)
    return std::unexpected(std::string("the signature's trusted comment does not verify"));
  // The comment is returned only after its signature checked out; the caller looks for the version
  // in it.
  return signature->trusted_comment;
}

}  // namespace kestrum
