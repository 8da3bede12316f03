// The HTTP client against scripted web servers: URL splitting, the request
// it sends, the answers it understands, redirects and their limits, and an
// abort from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "TransportTestSupport.h"
#include "mysql/CRVioTcp.h"
#include "transports/CRHttp.h"

namespace da::transports {
namespace {

using testsupport::ScriptedConnection;
using testsupport::ScriptedServer;
using transporttest::HttpRequest;
using transporttest::ReadHttpRequest;
using transporttest::SendText;

std::string Url(const ScriptedServer& s, const std::string& rest) {
  return "http://127.0.0.1:" + std::to_string(s.port()) + rest;
}

std::string Body(TCRHttp& http) {
  std::string out;
  uint8_t buffer[7];
  while (int32_t n = http.ReadBody(buffer, 0, sizeof buffer)) out.append(reinterpret_cast<char*>(buffer), n);
  return out;
}

TEST(HttpUrl, SplitsIntoItsParts) {
  const struct {
    const char* url;
    TUrlParts parts;
  } cases[] = {
      {"http://host/dir/page.php?x=1", {"http:", "", "", "host", "", "/dir/", "page.php", "", "?x=1", ""}},
      {"HTTPS://u:p@host:8443/a/b.c;type=a?q#frag",
       {"HTTPS:", "u", "p", "host", ":8443", "/a/", "b.c", ";type=a", "?q", "#frag"}},
      {"http://host/a/b", {"http:", "", "", "host", "", "/a/b", "", "", "", ""}},
      {"host:81/x", {"http:", "", "", "host", ":81", "/x", "", "", "", ""}},
      {"host", {"http:", "", "", "host", "", "/", "", "", "", ""}},
      {"http://host", {"http:", "", "", "host", "", "/", "", "", "", ""}},
      {"/dir/next.php", {"http:", "", "", "", "", "/dir/", "next.php", "", "", ""}},
      {"http://user@host/", {"http:", "user", "", "host", "", "/", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    TUrlParts p = SplitUrl(c.url);
    SCOPED_TRACE(c.url);
    EXPECT_EQ(p.Scheme, c.parts.Scheme);
    EXPECT_EQ(p.User, c.parts.User);
    EXPECT_EQ(p.Password, c.parts.Password);
    EXPECT_EQ(p.Host, c.parts.Host);
    EXPECT_EQ(p.Port, c.parts.Port);
    EXPECT_EQ(p.Path, c.parts.Path);
    EXPECT_EQ(p.Resource, c.parts.Resource);
    EXPECT_EQ(p.Parameters, c.parts.Parameters);
    EXPECT_EQ(p.Query, c.parts.Query);
    EXPECT_EQ(p.Fragment, c.parts.Fragment);
  }
}

TEST(HttpUrl, DefaultPortsBySchemeIgnoringCase) {
  const struct {
    const char* scheme;
    int32_t port;
  } cases[] = {{"http:", 80},   {"HTTPS:", 443}, {"ftp:", 21},      {"gopher:", 70}, {"whois++:", 63},
               {"ldap:", 389},  {"news:", 119},  {"imap3:", 220},   {"foo:", 80},    {"", 80}};
  for (const auto& c : cases) EXPECT_EQ(DefaultPort(c.scheme), c.port) << c.scheme;
}

TEST(HttpClient, GetSendsTheRequestLineAndHeadersAndReadsTheBody) {
  HttpRequest seen;
  ScriptedServer server([&](ScriptedConnection& c) {
    seen = ReadHttpRequest(c);
    SendText(c, "HTTP/1.0 200 OK\r\nSet-Cookie: session=42; path=/\r\nX-Other: y\r\n\r\nline one\nrest of the body");
  });
  TCRHttp http(Url(server, "/dir/page.php?x=1&text=a b"));
  http.HeaderInfo().UserName = "user";
  http.HeaderInfo().Password = "pass";
  http.HeaderInfo().UserAgent = "agent/1";
  http.GetRequest();
  EXPECT_EQ(http.Status(), 200);
  EXPECT_EQ(http.StatusLine(), "HTTP/1.0 200 OK\r\n");
  EXPECT_EQ(http.Cookie(), "session=42");
  EXPECT_EQ(http.ReadLine(), "line one\n");
  EXPECT_EQ(Body(http), "rest of the body");
  EXPECT_EQ(server.Finish(), "");

  ASSERT_GE(seen.lines.size(), 1u);
  EXPECT_EQ(seen.lines[0], "GET /dir/page.php?x=1&text=a+b HTTP/1.0");
  EXPECT_EQ(seen.Header("Host"), "127.0.0.1");
  EXPECT_EQ(seen.Header("Cache-Control"), " no-store,no-cache");
  EXPECT_EQ(seen.Header("Pragma"), " no-cache");
  EXPECT_EQ(seen.Header("User-Agent"), "agent/1");
  EXPECT_EQ(seen.Header("Authorization"), "Basic dXNlcjpwYXNz");
  EXPECT_FALSE(seen.Header("Content-Length"));
  // The Host line as name, colon, value with no space.
  EXPECT_NE(std::find(seen.lines.begin(), seen.lines.end(), "Host:127.0.0.1"), seen.lines.end());
}

TEST(HttpClient, AnAnnouncedBodyEndsAtItsLengthWhileTheConnectionStaysOpen) {
  // A proxy may keep the connection open after the answer: the body ends at
  // its Content-Length, and whatever follows on the connection is not body.
  std::atomic<bool> read{false};
  ScriptedServer server([&](ScriptedConnection& c) {
    ReadHttpRequest(c);
    SendText(c, "HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\nline one\nabc");
    for (int i = 0; i < 200 && !read; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SendText(c, "junk\n");
  });
  TCRHttp http(Url(server, "/"));
  http.SetTimeout(5);
  http.GetRequest();
  EXPECT_EQ(http.ReadLine(), "line one\n");
  EXPECT_EQ(Body(http), "abc");
  EXPECT_TRUE(http.DataAvailable(5));  // at once: the end of the body
  uint8_t byte = 0;
  EXPECT_EQ(http.ReadBody(&byte, 0, 1), 0);
  EXPECT_THROW(http.ReadLine(), HttpException);
  read = true;
  http.Disconnect();
  EXPECT_EQ(server.Finish(), "");
}

TEST(HttpClient, CredentialsInTheUrlAreSentAsBasic) {
  HttpRequest seen;
  ScriptedServer server([&](ScriptedConnection& c) {
    seen = ReadHttpRequest(c);
    SendText(c, "HTTP/1.0 200 OK\r\n\r\n");
  });
  TCRHttp http("http://Aladdin:open sesame@127.0.0.1:" + std::to_string(server.port()) + "/");
  http.GetRequest();
  EXPECT_EQ(server.Finish(), "");
  EXPECT_EQ(seen.Header("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(HttpClient, PostSendsTheQueuedBodyWithItsLength) {
  HttpRequest seen;
  ScriptedServer server([&](ScriptedConnection& c) {
    seen = ReadHttpRequest(c);
    SendText(c, "HTTP/1.0 200 OK\r\n\r\nOK:");
  });
  std::string body(100000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  TCRHttp http(Url(server, "/s.php?a=w"));
  http.RequestBody().Write(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  http.PostRequest();
  EXPECT_EQ(Body(http), "OK:");
  EXPECT_EQ(server.Finish(), "");
  EXPECT_EQ(seen.lines[0], "POST /s.php?a=w HTTP/1.0");
  EXPECT_EQ(seen.Header("Content-Type"), " application/octet-stream");
  EXPECT_EQ(seen.Header("Content-Length"), " 100000");
  EXPECT_TRUE(seen.body == body);
}

TEST(HttpClient, ThroughAProxyTheRequestLineCarriesTheWholeUrl) {
  HttpRequest seen;
  ScriptedServer proxy([&](ScriptedConnection& c) {
    seen = ReadHttpRequest(c);
    SendText(c, "HTTP/1.0 200 OK\r\n\r\n");
  });
  TCRHttp http("http://tunnel.example:8081/s.php?a=r");
  http.SetProxy("127.0.0.1", proxy.port());
  http.HeaderInfo().ProxyUserName = "pu";
  http.HeaderInfo().ProxyPassword = "pp";
  http.GetRequest();
  EXPECT_EQ(proxy.Finish(), "");
  EXPECT_EQ(seen.lines[0], "GET http://tunnel.example:8081/s.php?a=r HTTP/1.0");
  EXPECT_EQ(seen.Header("Proxy-Connection"), " Keep-Alive");
  EXPECT_EQ(seen.Header("Port"), " 8081");
  EXPECT_EQ(seen.Header("Host"), "tunnel.example");
  EXPECT_EQ(seen.Header("Proxy-Authorization"), "Basic cHU6cHA=");
}

TEST(HttpClient, AnswersThatAreNotSuccessRaise) {
  const struct {
    const char* answer;
    const char* message;
  } cases[] = {{"HTTP/1.0 404 Not Found\r\n\r\n", "HTTP/1.0 404 Not Found"},
               {"HTTP/1.1 500 Internal Server Error\r\nX: y\r\n\r\nbody", "HTTP/1.1 500 Internal Server Error"},
               {"SSH-2.0-OpenSSH\r\n\r\n", "Unknown protocol"},
               {"HTTP/1.0 200 OK\r\nX-Cut: the connection ends insi", "There is no enough data to read"}};
  for (const auto& c : cases) {
    ScriptedServer server([&](ScriptedConnection& conn) {
      ReadHttpRequest(conn);
      SendText(conn, c.answer);
    });
    TCRHttp http(Url(server, "/x"));
    try {
      http.GetRequest();
      ADD_FAILURE() << "no error for " << c.answer;
    } catch (const HttpException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(server.Finish(), "");
  }
}

TEST(HttpClient, ALongLocationIsCutTo254Characters) {
  std::string target = "http://127.0.0.1/" + std::string(300, 'a');
  ScriptedServer server([&](ScriptedConnection& c) {
    ReadHttpRequest(c);
    SendText(c, "HTTP/1.0 200 OK\r\nLocation: " + target + "\r\n\r\n");
  });
  TCRHttp http(Url(server, "/x"));
  http.GetRequest();
  EXPECT_EQ(server.Finish(), "");
  EXPECT_EQ(http.Location(), target.substr(0, 254));
}

TEST(HttpClient, ARelativeRedirectGoesToTheSameDirectory) {
  std::vector<HttpRequest> seen;
  ScriptedServer server(
      [&](ScriptedConnection& c) {
        seen.push_back(ReadHttpRequest(c));
        if (seen.size() == 1)
          SendText(c, "HTTP/1.0 301 Moved\r\nLocation: next.php\r\nSet-Cookie: k=v\r\n\r\n");
        else
          SendText(c, "HTTP/1.0 200 OK\r\n\r\narrived");
      },
      2);
  TCRHttp http(Url(server, "/dir/page.php?a=1"));
  http.HeaderInfo().UserName = "u";
  http.HeaderInfo().Password = "p";
  http.GetRequest();
  EXPECT_EQ(Body(http), "arrived");
  EXPECT_EQ(server.Finish(), "");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].lines[0], "GET /dir/next.php HTTP/1.0");
  EXPECT_EQ(seen[1].Header("Cookie"), "k=v");
  // Same host: the credentials go along.
  EXPECT_EQ(seen[1].Header("Authorization"), "Basic dTpw");
  EXPECT_EQ(http.Url(), Url(server, "/dir/next.php"));
}

TEST(HttpClient, AnAbsolutePathRedirectKeepsTheHost) {
  std::vector<HttpRequest> seen;
  ScriptedServer server(
      [&](ScriptedConnection& c) {
        seen.push_back(ReadHttpRequest(c));
        SendText(c, seen.size() == 1 ? "HTTP/1.0 302 Found\r\nLocation: /other/x.php\r\n\r\n"
                                     : "HTTP/1.0 200 OK\r\n\r\n");
      },
      2);
  TCRHttp http(Url(server, "/dir/page.php"));
  http.GetRequest();
  EXPECT_EQ(server.Finish(), "");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].lines[0], "GET /other/x.php HTTP/1.0");
}

TEST(HttpClient, CredentialsDoNotFollowARedirectToAnotherHost) {
  HttpRequest second;
  ScriptedServer elsewhere([&](ScriptedConnection& c) {
    second = ReadHttpRequest(c);
    SendText(c, "HTTP/1.0 200 OK\r\n\r\n");
  });
  ScriptedServer first([&](ScriptedConnection& c) {
    ReadHttpRequest(c);
    SendText(c, "HTTP/1.0 302 Found\r\nLocation: http://localhost:" + std::to_string(elsewhere.port()) +
                    "/x\r\n\r\n");
  });
  TCRHttp http(Url(first, "/"));
  http.HeaderInfo().UserName = "u";
  http.HeaderInfo().Password = "secret";
  http.GetRequest();
  EXPECT_EQ(first.Finish(), "");
  EXPECT_EQ(elsewhere.Finish(), "");
  EXPECT_EQ(second.lines[0], "GET /x HTTP/1.0");
  EXPECT_FALSE(second.Header("Authorization")) << *second.Header("Authorization");
}

TEST(HttpClient, ARedirectToAnotherSchemeIsRefused) {
  ScriptedServer server([&](ScriptedConnection& c) {
    ReadHttpRequest(c);
    SendText(c, "HTTP/1.0 302 Found\r\nLocation: https://127.0.0.1/x\r\n\r\n");
  });
  TCRHttp http(Url(server, "/"));
  try {
    http.GetRequest();
    FAIL() << "redirect followed";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.Message(), "Redirect to another scheme refused: https://127.0.0.1/x");
  }
  EXPECT_EQ(server.Finish(), "");
}

TEST(HttpClient, RedirectsEndAfterAFew) {
  std::atomic<int> requests{0};
  ScriptedServer server(
      [&](ScriptedConnection& c) {
        ReadHttpRequest(c);
        ++requests;
        SendText(c, "HTTP/1.0 302 Found\r\nLocation: again.php\r\n\r\n");
      },
      TCRHttp::kMaxRedirects + 1);
  TCRHttp http(Url(server, "/again.php"));
  try {
    http.GetRequest();
    FAIL() << "endless redirects followed";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.Message(), "Too many redirects");
  }
  EXPECT_EQ(server.Finish(), "");
  EXPECT_EQ(requests, TCRHttp::kMaxRedirects + 1);
}

TEST(HttpClient, ARefusedConnectionRaisesTheSocketError) {
  TCRHttp http("http://127.0.0.1:" + std::to_string(testsupport::UnusedPort()) + "/");
  try {
    http.GetRequest();
    FAIL() << "no error";
  } catch (const mysql::SocketException& e) {
    EXPECT_EQ(e.ErrorCode(), 2003);
    EXPECT_NE(e.Message().find("Socket error on connect"), std::string::npos) << e.Message();
  }
}

TEST(HttpClient, AbortFromAnotherThreadEndsABlockedRequest) {
  std::promise<void> requestRead;
  ScriptedServer server([&](ScriptedConnection& c) {
    ReadHttpRequest(c);
    requestRead.set_value();
    c.WaitForClose();  // never answers
  });
  TCRHttp http(Url(server, "/slow"));
  http.SetTimeout(60);
  auto started = std::chrono::steady_clock::now();
  auto request = std::async(std::launch::async, [&] {
    try {
      http.GetRequest();
      return std::string("no error");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  });
  ASSERT_EQ(requestRead.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  http.Abort();
  std::string outcome = request.get();
  EXPECT_NE(outcome, "no error");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(server.Finish(), "");
  // An aborted request object does not start another request.
  EXPECT_THROW(http.GetRequest(), HttpException);
}

}  // namespace
}  // namespace da::transports
