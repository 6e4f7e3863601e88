/*
 * Exercises the scripted HTTP client that stands in for a real one: pushed answers are used up in
 * order before routes are consulted, and a stalled request blocks its caller until another thread
 * releases it.
 */
#include "net/fake_http_client.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using ryx::net::FakeHttpClient;
using ryx::net::HttpRequest;

HttpRequest get(const std::string& url) {
  HttpRequest r;
  r.url = url;
  return r;
}

TEST(FakeHttpClient, QueueBeforeRoutesAndUnscriptedRequestsFail) {
  FakeHttpClient fake;
  fake.route("http://a.test/x", FakeHttpClient::reply(200, "routed"));
  fake.push(FakeHttpClient::reply(404, "queued"));
  fake.push(FakeHttpClient::failure("could not connect"));

  // The queued 404 wins although this URL has a route; fetch turns the status into an error, and
  // the queue is consumed without matching URLs.
  auto first = fake.fetch(get("http://a.test/x"));
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "HTTP 404 Not Found");
  EXPECT_EQ(fake.exchange(get("http://other.test/")).error(), "could not connect");
  EXPECT_EQ(fake.fetch(get("http://a.test/x"))->body, "routed");
  EXPECT_EQ(fake.fetch(get("http://a.test/x"))->body, "routed");
  EXPECT_EQ(fake.fetch(get("http://b.test/")).error(), "no route to http://b.test/");
  ASSERT_EQ(fake.request_count(), 5u);
  EXPECT_EQ(fake.requests()[1].url, "http://other.test/");

  HttpRequest small = get("http://a.test/x");
  // "routed" is six bytes, so a limit of five is one too few.
  small.max_body_bytes = 5;
  EXPECT_EQ(fake.fetch(small).error(), ryx::net::kErrTooLarge);
}

TEST(FakeHttpClient, StalledRequestEndsAsTimeOutWhenReleased) {
  FakeHttpClient fake;
  fake.push(FakeHttpClient::stalled());
  std::string error;
  std::thread worker([&] { error = fake.fetch(get("http://a.test/slow")).error(); });
  while (fake.stalled_count() == 0) std::this_thread::yield();
  // Released only once the worker is counted as stalled.
  fake.release_stalled();
  worker.join();
  EXPECT_EQ(error, ryx::net::kErrTimedOut);
  EXPECT_EQ(fake.stalled_count(), 0u);
}

}  // namespace
