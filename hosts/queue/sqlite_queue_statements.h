// The SQLite queue's statements that run once per job or per status call.
// Each must walk an index in its order: a statement that scans the table
// or sorts in a temporary B-tree costs a take O(jobs) and a drain O(jobs²).
// Kept apart so a test can ask SQLite how it plans each one.
#pragma once

namespace vexa::hosts::sqlite_queue {

// Every column, in the order the store reads a row.
inline constexpr const char* kColumns =
    "id, source, destination, output_folder, output_name, options, definition_hash, "
    "source_size, source_mtime, state, attempts, last_reason, progress, lease_holder, "
    "lease_expiry, final_output, added_at, ended_at, parent, piece, weight, work_folder, fps, "
    "speed, plan";

// Waiting jobs none of whose pieces is pending or running become pending:
// the take that follows hands them to a worker, which joins the pieces.
inline constexpr const char* kWakeParents =
    "UPDATE jobs SET state = 'pending' WHERE state = 'waiting' AND NOT EXISTS (SELECT 1 FROM "
    "jobs AS piece WHERE piece.parent = jobs.id AND piece.state IN ('pending', 'running'))";

// Running jobs whose worker stopped answering (lease lapsed by ?1) after
// their last allowed take (?2) become failed.
inline constexpr const char* kFailLapsed =
    "UPDATE jobs SET state = 'failed', lease_holder = '', lease_expiry = 0, ended_at = ?1, "
    "last_reason = 'the worker converting it stopped answering (' || attempts || ' attempts)' "
    "WHERE state = 'running' AND lease_expiry <= ?1 AND attempts >= ?2";

// Job ?1, about to be taken, is failed at ?2 when its attempts are not a
// whole number.
inline constexpr const char* kFailDamaged =
    "UPDATE jobs SET state = 'failed', lease_holder = '', lease_expiry = 0, progress = 0, "
    "ended_at = ?2, last_reason = 'the job''s record is damaged: attempts is not a number' "
    "WHERE id = ?1 AND typeof(attempts) != 'integer'";

// A take answers the lowest id of the two. One query with an OR of both
// conditions cannot walk one index in id order: SQLite then merges two
// index searches and sorts the whole pending set for every take.
inline constexpr const char* kFirstPending =
    "SELECT id FROM jobs WHERE state = 'pending' ORDER BY id LIMIT 1";
inline constexpr const char* kFirstLapsed =
    "SELECT id FROM jobs WHERE state = 'running' AND lease_expiry <= ?1 ORDER BY id LIMIT 1";

// A page of the jobs of one state (?1) above an id (?2), and of every
// state: LIMIT ?3 OFFSET ?4 after the columns; and how many there are.
inline constexpr const char* kPageOfState = " FROM jobs WHERE state = ?1 AND id > ?2";
inline constexpr const char* kPageOfAll = " FROM jobs WHERE id > ?2";
inline constexpr const char* kPageOrder = " ORDER BY id LIMIT ?3 OFFSET ?4";

inline constexpr const char* kCountStates = "SELECT state, count(*) FROM jobs GROUP BY state";

// Jobs not done whose definition hash is not ?1.
inline constexpr const char* kCountOtherDefinition =
    "SELECT count(*) FROM jobs WHERE state IN ('pending', 'running', 'failed') AND "
    "definition_hash != ?1";

// After the columns: the newest job, not a piece, of source ?1 to
// destination ?2, output folder ?3 and name ?4 (by the source's index, then
// by id within it).
inline constexpr const char* kNewestOfOutput =
    " FROM jobs WHERE source = ?1 AND destination = ?2 AND output_folder = ?3 AND "
    "output_name = ?4 AND parent = 0 ORDER BY id DESC LIMIT 1";

}  // namespace vexa::hosts::sqlite_queue
