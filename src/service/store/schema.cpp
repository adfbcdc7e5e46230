// The schema's history. Never edit a step that has shipped: add a new one.

#include "service/store/store.h"

namespace localservice::store {

const std::vector<std::string>& Migrations() {
  static const std::vector<std::string> steps = {
      // 1: accounts, materials, uploads, tasks and their segments.
      R"sql(
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  acc TEXT NOT NULL UNIQUE,
  pass_hash TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  notice TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  last_login INTEGER NOT NULL DEFAULT 0,
  last_ip TEXT NOT NULL DEFAULT '',
  failed_logins INTEGER NOT NULL DEFAULT 0,
  locked_until INTEGER NOT NULL DEFAULT 0);
CREATE TABLE sessions(
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE classes(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL);
CREATE INDEX classes_user ON classes(user_id);
CREATE TABLE materials(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  classid INTEGER NOT NULL DEFAULT 0,
  type INTEGER NOT NULL DEFAULT 1,
  remarks TEXT NOT NULL DEFAULT '',
  path TEXT NOT NULL,
  parsetype INTEGER NOT NULL DEFAULT 1,
  status INTEGER NOT NULL DEFAULT 0,
  parsestatus INTEGER NOT NULL DEFAULT 0,
  parsemessage TEXT NOT NULL DEFAULT '',
  duration REAL NOT NULL DEFAULT 0,
  analysis TEXT NOT NULL DEFAULT '{}',
  scripts TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL,
  UNIQUE(user_id, path));
CREATE INDEX materials_user ON materials(user_id, id);
CREATE TABLE uploads(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  upload_type INTEGER NOT NULL,
  file_name TEXT NOT NULL,
  declared_size INTEGER NOT NULL,
  stored_name TEXT NOT NULL DEFAULT '',
  expires_at INTEGER NOT NULL);
CREATE INDEX uploads_user ON uploads(user_id);
CREATE TABLE tasks(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  videoid INTEGER NOT NULL REFERENCES materials(id) ON DELETE CASCADE,
  status TEXT NOT NULL DEFAULT 'INIT',
  message TEXT NOT NULL DEFAULT '',
  path TEXT NOT NULL DEFAULT '',
  target INTEGER NOT NULL DEFAULT 1,
  plan INTEGER NOT NULL DEFAULT 2,
  params TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL);
CREATE INDEX tasks_user ON tasks(user_id, id);
CREATE INDEX tasks_video ON tasks(videoid);
CREATE TABLE segments(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  taskid INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  sort INTEGER NOT NULL,
  start REAL NOT NULL DEFAULT 0,
  "end" REAL NOT NULL DEFAULT 0,
  narration TEXT NOT NULL DEFAULT '',
  ost INTEGER NOT NULL DEFAULT 0,
  speechdir TEXT NOT NULL DEFAULT '');
CREATE INDEX segments_task ON segments(taskid, sort);
CREATE TABLE highlights(
  material_id INTEGER PRIMARY KEY REFERENCES materials(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  summary TEXT NOT NULL,
  created_at TEXT NOT NULL);
)sql",
      // 2: a task waiting to be clipped remembers whether speech is needed
      // (-1: not waiting).
      "ALTER TABLE tasks ADD COLUMN clip_speek INTEGER NOT NULL DEFAULT -1;",
      // 3: an uploaded file belongs to the material it was parsed for, and
      // goes when the material goes.
      R"sql(
ALTER TABLE uploads ADD COLUMN material_id INTEGER REFERENCES materials(id) ON DELETE SET NULL;
CREATE INDEX uploads_material ON uploads(material_id);
)sql",
      // 4: wrong passwords are counted per phone number and per network
      // address in a table of their own (the users' failed_logins and
      // locked_until stay, unused; a count or lock under way carries over),
      // and each text-message code sent is noted, for the daily limit.
      R"sql(
CREATE TABLE sign_in_failures(
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  failed INTEGER NOT NULL DEFAULT 0,
  since INTEGER NOT NULL DEFAULT 0,
  locked_until INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(kind, subject));
INSERT INTO sign_in_failures(kind, subject, failed, since, locked_until)
  SELECT 'phone', acc, failed_logins, CAST(strftime('%s', 'now') AS INTEGER), locked_until FROM users
  WHERE failed_logins > 0 OR locked_until > 0;
CREATE TABLE code_sends(
  phone TEXT NOT NULL,
  sent_at INTEGER NOT NULL);
CREATE INDEX code_sends_phone ON code_sends(phone, sent_at);
)sql",
      // 5: where a material's burned-in subtitles sit, as the analysis found
      // them: JSON {top, bottom, width, height, confidence}, empty for none.
      "ALTER TABLE materials ADD COLUMN subtitleband TEXT NOT NULL DEFAULT '';",
  };
  return steps;
}

}  // namespace localservice::store
