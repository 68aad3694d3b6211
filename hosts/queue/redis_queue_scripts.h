// The Lua scripts of the Redis job queue. Each runs atomically on the
// server, so a check and the change it guards cannot be split by another
// worker. Every script gets KEYS[1] = the jobs' stream, ARGV[1] = the key
// prefix ("vexa:"), ARGV[2] = the consumer group, then its own arguments.
//
// Keys under the prefix: job:ID (hash, the JobRecord's fields), ids (every
// id), state:NAME (ids per state), leases (running ids by lease expiry),
// entries (stream entry -> job id), by-key (source/destination/output ->
// newest id), next-id, worker:NAME and workers (the workers' reports),
// paused ("1" while the queue is paused; missing otherwise),
// pieces:ID (the ids of a split job's pieces), take:TOKEN (the job one take
// answered, for ten minutes, so that the take sent again answers it again),
// once:TOKEN (the answer of one change, see kAnswerOnce).
//
// A waiting job (split into pieces) has no stream entry: it gets one when
// a take finds none of its pieces pending or running, and becomes pending.
//
// A pending job has exactly one undelivered stream entry. Entries are
// interchangeable: whichever one a worker is delivered goes to the pending
// job of the lowest id, so jobs run in the order of their ids even after a
// retry. A running job's entry stays in its worker's pending list until the
// job ends; then it is acknowledged and deleted.
#pragma once

namespace vexa::hosts::redis_scripts {

inline constexpr const char* kPreamble = R"lua(
local P, G, S = ARGV[1], ARGV[2], KEYS[1]
local function nowMs()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
local function jobKey(id) return P .. 'job:' .. id end
local function setState(id, from, to)
  if from then redis.call('ZREM', P .. 'state:' .. from, id) end
  redis.call('ZADD', P .. 'state:' .. to, id, id)
  redis.call('HSET', jobKey(id), 'state', to)
end
local function enqueue(id)
  local entry = redis.call('XADD', S, '*', 'job', id)
  redis.call('HSET', jobKey(id), 'entry', entry)
  redis.call('HSET', P .. 'entries', entry, id)
end
local function dropEntry(entry)
  if not entry then return end
  redis.call('XACK', S, G, entry)
  redis.call('XDEL', S, entry)
  redis.call('HDEL', P .. 'entries', entry)
end
local function endLease(id)
  redis.call('ZREM', P .. 'leases', id)
  redis.call('HDEL', jobKey(id), 'leaseHolder', 'leaseExpiry', 'lease', 'outputClaimed')
end
-- A lease that lapsed is still held until another worker takes the job:
-- a holder cut off from the server finishes what it converted meanwhile.
local function holds(id, worker)
  local job = redis.call('HMGET', jobKey(id), 'state', 'leaseHolder')
  return job[1] == 'running' and job[2] == worker
end
local function record(id) return redis.call('HGETALL', jobKey(id)) end
-- Removes one job and everything that points at it.
local function removeOne(id)
  local key = jobKey(id)
  local job = redis.call('HMGET', key, 'state', 'entry', 'source', 'destination', 'outputFolder',
                          'outputName')
  if not job[1] then return end
  endLease(id)
  dropEntry(job[2])
  redis.call('ZREM', P .. 'state:' .. job[1], id)
  redis.call('ZREM', P .. 'ids', id)
  local same = table.concat({job[3] or '', job[4] or '', job[5] or '', job[6] or ''}, '\0')
  if redis.call('HGET', P .. 'by-key', same) == tostring(id) then
    redis.call('HDEL', P .. 'by-key', same)
  end
  redis.call('DEL', key)
end
-- Removes the pieces of job `id`.
local function removePieces(id)
  for _, piece in ipairs(redis.call('ZRANGE', P .. 'pieces:' .. id, 0, -1)) do removeOne(piece) end
  redis.call('DEL', P .. 'pieces:' .. id)
end
-- What only-if-new compares: the same source converted to the same output.
local function identity(source, destination, folder, name)
  return table.concat({source or '', destination or '', folder or '', name or ''}, '\0')
end
)lua";

// A change sent again because its reply was lost with the connection must
// not be made twice: an add would add a second job, a fail or a split sent
// again would find the job no longer held and say so. Such a change's body
// runs as the function `change` between kOnceBegin and kOnceEnd; KEYS[2] =
// once:TOKEN (one token per call of the client, the same for each try of
// it). The try sent again answers what the first did; the answer is kept
// ten minutes, far longer than a client goes on trying.
inline constexpr const char* kOnceBegin = R"lua(
local function change()
)lua";

inline constexpr const char* kOnceEnd = R"lua(
end
local kept = redis.call('GET', KEYS[2])
if kept then return cjson.decode(kept) end
local answer = change()
redis.call('SET', KEYS[2], cjson.encode(answer), 'PX', 600000)
return answer
)lua";

// ARGV[3] = 1 for only-if-new, ARGV[4...] = the record's field/value pairs.
// Returns {id, 1 when added}.
inline constexpr const char* kAdd = R"lua(
local given = {}
for i = 4, #ARGV - 1, 2 do given[ARGV[i]] = ARGV[i + 1] end
local same = identity(given.source, given.destination, given.outputFolder, given.outputName)
if ARGV[3] == '1' then
  local known = redis.call('HGET', P .. 'by-key', same)
  if known then
    local job = redis.call('HMGET', jobKey(known), 'sourceSize', 'sourceMtime')
    if job[1] == given.sourceSize and job[2] == given.sourceMtime then
      return {tonumber(known), 0}
    end
  end
end
local id = redis.call('INCR', P .. 'next-id')
redis.call('HSET', jobKey(id), 'id', id, 'attempts', 0, 'progress', 0, 'addedAt', nowMs(),
           unpack(ARGV, 4))
setState(id, nil, 'pending')
enqueue(id)
redis.call('ZADD', P .. 'ids', id, id)
redis.call('HSET', P .. 'by-key', same, id)
return {id, 1}
)lua";

// ARGV[3] = worker, ARGV[4] = lease milliseconds, ARGV[5] = attempts
// allowed, ARGV[6] = 1 when jobs of lapsed leases may be taken over,
// ARGV[7] = milliseconds a job this worker set aside is left to others,
// ARGV[8] = a token of this take (missing from older workers). Returns the
// taken job's hash, or {} when nothing is pending or the queue is paused.
inline constexpr const char* kTake = R"lua(
local worker, lease, allowed, token = ARGV[3], tonumber(ARGV[4]), tonumber(ARGV[5]), ARGV[8]
-- A take sent again because its reply was lost with the connection answers
-- the job it took the first time, which would otherwise run under this
-- worker's name with nobody converting it until its lease lapsed.
if token then
  local earlier = redis.call('GET', P .. 'take:' .. token)
  if earlier then
    if holds(earlier, worker) then return record(earlier) end
    return {}
  end
end
if redis.call('GET', P .. 'paused') == '1' then return {} end
local now = nowMs()
-- Waiting jobs none of whose pieces is pending or running become pending.
for _, id in ipairs(redis.call('ZRANGE', P .. 'state:waiting', 0, -1)) do
  local open = false
  for _, piece in ipairs(redis.call('ZRANGE', P .. 'pieces:' .. id, 0, -1)) do
    if redis.call('ZSCORE', P .. 'state:pending', piece) or
       redis.call('ZSCORE', P .. 'state:running', piece) then
      open = true
      break
    end
  end
  if not open then
    setState(id, 'waiting', 'pending')
    enqueue(id)
  end
end
-- A record whose attempts are no count (written by hand, or by someone
-- else) is failed with the reason, so it cannot stop every take.
local function damaged(id, before)
  if tonumber(redis.call('HGET', jobKey(id), 'attempts') or '0') then return false end
  endLease(id)
  dropEntry(redis.call('HGET', jobKey(id), 'entry'))
  redis.call('HDEL', jobKey(id), 'entry')
  setState(id, before, 'failed')
  redis.call('HSET', jobKey(id), 'endedAt', now, 'lastReason',
             'the job\'s record is damaged: attempts is not a number')
  return true
end
local function adopt(id, before)
  local key = jobKey(id)
  redis.call('HINCRBY', key, 'attempts', 1)
  redis.call('HSET', key, 'leaseHolder', worker, 'leaseExpiry', now + lease, 'lease', lease,
             'progress', 0, 'fps', 0, 'speed', 0)
  redis.call('HDEL', key, 'outputClaimed')
  redis.call('ZADD', P .. 'leases', now + lease, id)
  setState(id, before, 'running')
  if token then redis.call('SET', P .. 'take:' .. token, id, 'PX', 600000) end
  return record(id)
end
-- After a restart of the server every lease looks lapsed, though no holder
-- could renew while it was away: a lease counts as abandoned only once the
-- server has been up for two of its lease times (in whole seconds, so
-- rather later than sooner).
local upMs = 1000 * tonumber(string.match(redis.call('INFO', 'server'), 'uptime_in_seconds:(%d+)'))
while ARGV[6] == '1' do
  local lapsed = redis.call('ZRANGEBYSCORE', P .. 'leases', '-inf', now, 'LIMIT', 0, 1)[1]
  if not lapsed then break end
  local job = redis.call('HMGET', jobKey(lapsed), 'state', 'attempts', 'entry', 'lease')
  if job[1] == 'running' and upMs < 2 * (tonumber(job[4]) or 0) then break end
  if job[1] ~= 'running' then
    redis.call('ZREM', P .. 'leases', lapsed)
  elseif damaged(lapsed, 'running') then
    -- failed; the next lapsed lease is looked at
  elseif tonumber(job[2]) >= allowed then
    endLease(lapsed)
    dropEntry(job[3])
    setState(lapsed, 'running', 'failed')
    redis.call('HSET', jobKey(lapsed), 'endedAt', now, 'lastReason',
               'the worker converting it stopped answering (' .. job[2] .. ' attempts)')
  else
    local lowest = redis.call('ZRANGE', P .. 'state:pending', 0, 0)[1]
    if lowest and tonumber(lowest) < tonumber(lapsed) then break end
    -- The stopped worker's entry moves to this one's pending list.
    redis.call('XCLAIM', S, G, worker, 0, job[3], 'JUSTID')
    return adopt(lapsed, 'running')
  end
end
-- The pending job of the lowest id that this worker did not set aside
-- lately (it could not see its source).
local function nextPending()
  local firsts = redis.call('ZRANGE', P .. 'state:pending', 0, 99)
  for _, id in ipairs(firsts) do
    local aside = redis.call('HGET', jobKey(id), 'asideBy:' .. worker)
    if not aside or tonumber(aside) + tonumber(ARGV[7]) < now then return id end
  end
  return nil
end
while true do
  local lowest = nextPending()
  if not lowest then return {} end
  while damaged(lowest, 'pending') do
    lowest = nextPending()
    if not lowest then return {} end
  end
  local read = redis.call('XREADGROUP', 'GROUP', G, worker, 'COUNT', 1, 'STREAMS', S, '>')
  if not read then return {} end
  local entry = read[1][2][1][1]
  local owner = redis.call('HGET', P .. 'entries', entry)
  if owner and redis.call('HGET', jobKey(owner), 'entry') == entry then
    if owner ~= lowest then
      local other = redis.call('HGET', jobKey(lowest), 'entry')
      redis.call('HSET', jobKey(owner), 'entry', other)
      redis.call('HSET', P .. 'entries', other, owner)
      redis.call('HSET', jobKey(lowest), 'entry', entry)
      redis.call('HSET', P .. 'entries', entry, lowest)
    end
    return adopt(lowest, 'pending')
  end
  dropEntry(entry)
end
)lua";

// ARGV[3] = job id, ARGV[4] = worker, ARGV[5] = lease milliseconds,
// ARGV[6] = progress, ARGV[7] = frames per second, ARGV[8] = speed.
// Returns 1 when renewed.
inline constexpr const char* kRenew = R"lua(
local id, worker = ARGV[3], ARGV[4]
if not holds(id, worker) then return 0 end
local expiry = nowMs() + tonumber(ARGV[5])
redis.call('HSET', jobKey(id), 'leaseExpiry', expiry, 'lease', ARGV[5], 'progress', ARGV[6],
           'fps', ARGV[7], 'speed', ARGV[8])
redis.call('ZADD', P .. 'leases', expiry, id)
-- Keeps the entry's idle time short, so the group's pending list shows it alive.
redis.call('XCLAIM', S, G, worker, 0, redis.call('HGET', jobKey(id), 'entry'), 'JUSTID')
return 1
)lua";

// Asked just before the output takes its final name. ARGV[3] = job id,
// ARGV[4] = worker, ARGV[5] = lease milliseconds, ARGV[6] = the final name.
// Returns 1 when the caller holds the job and may rename.
inline constexpr const char* kClaimOutput = R"lua(
local id, worker = ARGV[3], ARGV[4]
if not holds(id, worker) then return 0 end
local expiry = nowMs() + tonumber(ARGV[5])
redis.call('HSET', jobKey(id), 'leaseExpiry', expiry, 'lease', ARGV[5], 'outputClaimed', ARGV[6])
redis.call('ZADD', P .. 'leases', expiry, id)
return 1
)lua";

// ARGV[3] = job id, ARGV[4] = worker, ARGV[5] = the final output.
inline constexpr const char* kFinish = R"lua(
local id, worker = ARGV[3], ARGV[4]
if not holds(id, worker) then return 0 end
endLease(id)
dropEntry(redis.call('HGET', jobKey(id), 'entry'))
redis.call('HDEL', jobKey(id), 'entry')
redis.call('HSET', jobKey(id), 'finalOutput', ARGV[5], 'progress', 1, 'endedAt', nowMs(),
           'doneBy', worker)
setState(id, 'running', 'done')
return 1
)lua";

// Ends the holder's attempt. ARGV[3] = job id, ARGV[4] = worker, ARGV[5] =
// reason ('' keeps the last), ARGV[6] = 1 when the attempt counts,
// ARGV[7] = attempts allowed, ARGV[8] = 1 when the worker sets the job aside
// (it cannot see the source). Returns 1 when the caller held the job.
inline constexpr const char* kEndAttempt = R"lua(
local id, worker = ARGV[3], ARGV[4]
if not holds(id, worker) then return 0 end
local key = jobKey(id)
endLease(id)
dropEntry(redis.call('HGET', key, 'entry'))
redis.call('HSET', key, 'progress', 0)
if ARGV[5] ~= '' then redis.call('HSET', key, 'lastReason', ARGV[5]) end
if ARGV[6] ~= '1' then redis.call('HINCRBY', key, 'attempts', -1) end
if ARGV[8] == '1' then redis.call('HSET', key, 'asideBy:' .. worker, nowMs()) end
if tonumber(redis.call('HGET', key, 'attempts')) >= tonumber(ARGV[7]) then
  redis.call('HDEL', key, 'entry')
  redis.call('HSET', key, 'endedAt', nowMs())
  setState(id, 'running', 'failed')
else
  setState(id, 'running', 'pending')
  enqueue(id)
end
return 1
)lua";

// ARGV[3] = job id. A job that is not running becomes pending with no
// attempts. Returns 1 when it did.
inline constexpr const char* kRetry = R"lua(
local id = ARGV[3]
local key = jobKey(id)
local state = redis.call('HGET', key, 'state')
if not state or state == 'running' or state == 'waiting' then return 0 end
local parent = redis.call('HGET', key, 'parent')
if parent and parent ~= '0' then return 0 end
if state == 'pending' then return 1 end
removePieces(id)
redis.call('HDEL', key, 'lastReason', 'finalOutput', 'endedAt', 'doneBy', 'workFolder')
redis.call('HSET', key, 'attempts', 0, 'progress', 0)
setState(id, state, 'pending')
enqueue(id)
return 1
)lua";

// ARGV[3] = job id, ARGV[4] = 1 to remove it only when it is not a piece.
// Removes the job in any state, and the rest of its split job (parent and
// pieces). Returns 1 when there was one.
inline constexpr const char* kRemove = R"lua(
local id = ARGV[3]
local job = redis.call('HMGET', jobKey(id), 'state', 'parent')
if not job[1] then return 0 end
local family = id
if job[2] and job[2] ~= '0' then
  if ARGV[4] == '1' then return 0 end
  family = job[2]
end
removePieces(family)
removeOne(family)
removeOne(id)
return 1
)lua";

// Splits the job the worker holds. ARGV[3] = job id, ARGV[4] = worker,
// ARGV[5] = work folder, ARGV[6...] = each piece's name, weight and plan.
// Returns 1 when the caller held the job.
inline constexpr const char* kSplit = R"lua(
local id, worker = ARGV[3], ARGV[4]
if not holds(id, worker) then return 0 end
local key = jobKey(id)
endLease(id)
dropEntry(redis.call('HGET', key, 'entry'))
redis.call('HDEL', key, 'entry')
local attempts = math.max(tonumber(redis.call('HGET', key, 'attempts')) - 1, 0)
redis.call('HSET', key, 'progress', 0, 'attempts', attempts, 'workFolder', ARGV[5])
setState(id, 'running', 'waiting')
local given = redis.call('HMGET', key, 'source', 'destination', 'outputFolder', 'outputName',
                         'options', 'definitionHash', 'sourceSize', 'sourceMtime')
local now = nowMs()
for i = 6, #ARGV - 2, 3 do
  local piece = redis.call('INCR', P .. 'next-id')
  redis.call('HSET', jobKey(piece), 'id', piece, 'attempts', 0, 'progress', 0, 'addedAt', now,
             'source', given[1] or '', 'destination', given[2] or '', 'outputFolder',
             given[3] or '', 'outputName', given[4] or '', 'options', given[5] or '[]',
             'definitionHash', given[6] or '', 'sourceSize', given[7] or '0', 'sourceMtime',
             given[8] or '0', 'parent', id, 'piece', ARGV[i], 'weight', ARGV[i + 1],
             'workFolder', ARGV[5], 'plan', ARGV[i + 2])
  setState(piece, nil, 'pending')
  enqueue(piece)
  redis.call('ZADD', P .. 'ids', piece, piece)
  redis.call('ZADD', P .. 'pieces:' .. id, piece, piece)
end
return 1
)lua";

// A worker's report: ARGV[3] = name, then field/value pairs. Reports older
// than a day are dropped.
inline constexpr const char* kHeartbeat = R"lua(
local key = P .. 'worker:' .. ARGV[3]
local now = nowMs()
redis.call('HSET', key, 'seen', now, unpack(ARGV, 4))
redis.call('PEXPIRE', key, 86400000)
redis.call('ZADD', P .. 'workers', now, ARGV[3])
redis.call('ZREMRANGEBYSCORE', P .. 'workers', '-inf', now - 86400000)
return now
)lua";

}  // namespace vexa::hosts::redis_scripts
