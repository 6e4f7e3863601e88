-- wrk script for the feed benchmark: every answer must be a 200 whose body begins with the text
-- of FEED_CHECK_PREFIX (the answer up to its time stamp, which changes each second). At the end it
-- prints one line of figures for the benchmark program to read.
local prefix = os.getenv("FEED_CHECK_PREFIX") or ""
local threads = {}

bad = 0

function setup(thread)
  table.insert(threads, thread)
end

function response(status, headers, body)
  if status ~= 200 or string.sub(body, 1, #prefix) ~= prefix then
    bad = bad + 1
  end
end

function done(summary, latency, requests)
  local wrong = 0
  for _, thread in ipairs(threads) do
    wrong = wrong + thread:get("bad")
  end
  local e = summary.errors
  io.write(string.format("feed-check requests=%d seconds=%.6f wrong=%d socket_errors=%d p50_us=%d p99_us=%d\n",
                         summary.requests, summary.duration / 1e6, wrong,
                         e.connect + e.read + e.write + e.timeout, latency:percentile(50),
                         latency:percentile(99)))
end
