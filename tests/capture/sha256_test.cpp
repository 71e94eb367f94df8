// The frame digests' SHA-256 against the standard's own examples.
#include "program/capture/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Sha256Test, StandardExamples) {
  const struct {
    std::string message;
    // Must not be 0, or the feeding loop would never advance.
    size_t chunk;  // fed in pieces of this size
    const char* digest;
  } cases[] = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), 4093, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    Sha256 sha;
    // The empty message skips the loop, so its digest comes from a hasher that was never updated.
    // The last piece is cut to what is left: a million bytes by 4093 give 244 full pieces and one
    // of 1308.
    for (size_t at = 0; at < c.message.size(); at += c.chunk)
      sha.Update(c.message.data() + at, std::min(c.chunk, c.message.size() - at));
    EXPECT_EQ(sha.HexDigest(), c.digest) << c.message.size() << " bytes";
  }
}

}  // namespace
