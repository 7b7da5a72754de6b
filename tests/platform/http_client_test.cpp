// The parts of the HTTP client a router's answer goes through.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include "automode/router_call_list.h"

namespace kl {
namespace {

// The example of RFC 2617, section 3.5: its response worked out there.
TEST(HttpDigest, AnswersTheChallengeOfTheRfcExample) {
  const std::string challenge =
      "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
  // The count 1 must appear as eight digits, 00000001. Of the two kinds of protection offered, the
  // answer has to choose "auth".
  const std::string value =
      DigestAuthorization(challenge, "GET", "/dir/index.html", "Mufasa", "Circle Of Life", 1, "0a4f113b");
  EXPECT_EQ(DigestParameter(value, "response"), "6629fae49393a05397450978507c4ef1") << value;
  EXPECT_EQ(DigestParameter(value, "nc"), "00000001");
  EXPECT_EQ(DigestParameter(value, "qop"), "auth");
  EXPECT_EQ(DigestParameter(value, "opaque"), "5ccc069c403ebaf9f0171e9517f40e41");
  EXPECT_EQ(DigestParameter(value, "uri"), "/dir/index.html");
}

TEST(HttpDigest, ParametersAreFoundByTheirWholeName) {
  // "xrealm" stands first, so a plain search for "realm" would return "no". The nonce has no
  // quotes and ends at the comma, and a parameter that is absent gives an empty string.
  const std::string challenge = "Digest xrealm=\"no\", realm=\"F!Box SOAP-Auth\",nonce=ABC, algorithm=MD5";
  EXPECT_EQ(DigestParameter(challenge, "realm"), "F!Box SOAP-Auth");
  EXPECT_EQ(DigestParameter(challenge, "nonce"), "ABC");
  EXPECT_EQ(DigestParameter(challenge, "qop"), "");
}

TEST(HttpAnswer, HeadAndChunkedBody) {
  HttpHead head;
  // The header's name is in lower case here and must still be found.
  ASSERT_TRUE(
      ParseHttpHead("HTTP/1.1 401 Unauthorized\r\nwww-authenticate: Digest realm=\"r\"\r\n"
                    "Transfer-Encoding: chunked\r\n",
                    head));
  EXPECT_EQ(head.status, 401);
  EXPECT_EQ(head.authenticate, "Digest realm=\"r\"");
  EXPECT_TRUE(head.chunked);
  EXPECT_FALSE(ParseHttpHead("SSH-2.0-OpenSSH\r\n", head));
  std::string body;
  // The sizes are hexadecimal: 5 takes "<root", 1 takes ">" with its extension ignored, and 0 ends
  // the body.
  EXPECT_TRUE(DecodeChunked("5\r\n<root\r\n1;ext=1\r\n>\r\n0\r\n\r\n", body));
  EXPECT_EQ(body, "<root>");
  // Five bytes are announced and only three are there.
  EXPECT_FALSE(DecodeChunked("5\r\n<ro", body)) << "not all there yet";
  EXPECT_FALSE(DecodeChunked("ffffffffffff\r\nx\r\n0\r\n\r\n", body)) << "a chunk larger than the answer";
}

// The list is asked of the router the program talks to, whatever host its URL names.
TEST(RouterCallList, TheListsPathIsTakenWithItsDays) {
  // The days are joined with '&' when the URL already has a query and with '?' when it has none.
  EXPECT_EQ(CallListPath("http://fritz.box:49000/calllist.lua?sid=abc", 31), "/calllist.lua?sid=abc&days=31");
  EXPECT_EQ(CallListPath("https://elsewhere.example:443/x/calllist.lua", 7), "/x/calllist.lua?days=7");
  EXPECT_EQ(CallListPath("", 7), "");
  EXPECT_EQ(CallListPath("http://fritz.box:49000/calllist.lua?sid=a b", 7), "") << "no blank in a request line";
  // A line break would end the request line and start a header, so no path is returned.
  EXPECT_EQ(CallListPath("http://fritz.box:49000/calllist.lua?sid=a\r\nX: y", 7), "");
}

}  // namespace
}  // namespace kl
