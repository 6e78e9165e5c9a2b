#include "dwkit/push/native_push_interface.h"

#include <gtest/gtest.h>

#include "dwkit/standins/push_extension_notices.h"

namespace dw::push {
namespace {

TEST(NativePushInterface, TokenPreferenceHoldsTheDigestNeverTheToken) {
  struct Case {
    const char* token;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // UTF-8 bytes of "é" (c3 a9), not a Latin-1 byte.
      {"\xc3\xa9", "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"},
  };
  for (const Case& c : cases) {
    // Names the token in a failure message, as all cases fail at the same line.
    SCOPED_TRACE(c.token);
    EXPECT_EQ(accessTokenDigest(c.token), c.digest);
  }
  const std::string token = "secret-bearer-token";
  EXPECT_EQ(accessTokenDigest(token).find(token), std::string::npos);
}

TEST(NativePushInterface, BothSidesAgreeOnIdsCodesAndKeys) {
  using Native = standins::PushExtensionNotices;
  EXPECT_STREQ(NativePushInterface::EXTENSION_ID, Native::EXTENSION_ID);
  EXPECT_STREQ(NativePushInterface::CONTEXT_TYPE, "");
  // The literals catch a rename made on both sides at once, which the comparisons with Native
  // would let through.
  EXPECT_STREQ(NativePushInterface::ACCESS_TOKEN_KEY, "accessTokenKey");
  EXPECT_STREQ(NativePushInterface::REGISTRATION_KEY, "registrationKey");
  EXPECT_STREQ(NativePushInterface::ACCESS_TOKEN_KEY, Native::ACCESS_TOKEN_KEY);
  EXPECT_STREQ(NativePushInterface::REGISTRATION_KEY, Native::REGISTRATION_KEY);
  // Pins both ends of the range of event codes.
  EXPECT_EQ(NativePushInterface::EVENT_REGISTERED, 1);
  EXPECT_EQ(NativePushInterface::EVENT_PUSH_NOT_AVAILABLE, 12);
}

}  // namespace
}  // namespace dw::push
