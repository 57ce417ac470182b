// Writing many records into one table file as one transaction, for operations that
// must change a table wholly or not at all (the table import).
#pragma once

#include "database/dataset.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vkdb {
struct FileConn;
class Stmt;
}  // namespace vkdb

// One record to write: the fields it gives (names without regard to case) and their
// values. Fields it does not give keep their values (a new record: null).
struct TRecordWrite {
  std::vector<std::pair<std::string, TValue>> values;
};

// A write that failed; index is its position in the batch.
class ERecordWriteError : public EDatabaseError {
 public:
  ERecordWriteError(int index, const std::string& msg) : EDatabaseError(msg), index_(index) {}
  int Index() const { return index_; }

 private:
  int index_;
};

// Records written one at a time into the table file at path, all in one transaction
// of the file, begun when the batch is made: on any error, and without Commit(),
// nothing changes. Each write updates the first record (in the file's natural order)
// whose keyField equals the write's key; when there is none, or the write gives no
// key, it appends a new record. Values are converted as a field assignment converts
// them (texts cut to the field's size). Open cursors on the file see the result.
class TRecordBatch {
 public:
  TRecordBatch(const std::string& path, const std::string& keyField);
  ~TRecordBatch();  // rolls back what is not committed
  TRecordBatch(const TRecordBatch&) = delete;
  TRecordBatch& operator=(const TRecordBatch&) = delete;

  const std::string& Table() const { return table_; }
  // The fields of the file, in file order; writes name them by their index here.
  const std::vector<TFieldDef>& Fields() const { return defs_; }
  // The index of a field (without regard to case), or -1.
  int FieldIndex(const std::string& name) const;
  // The records the table holds now.
  std::int64_t RecordCount();
  // The highest key the table holds, as an integer; nullopt when it holds none.
  std::optional<std::int64_t> MaxKey();
  // Writes one record: values[k] into field fields[k]; values are converted in place.
  // Returns true when it updated a record, false when it appended one. newKey: the
  // caller knows that no record has the write's key (no look-up). Errors raise
  // EDatabaseError; the batch must then be dropped.
  bool Write(const std::vector<int>& fields, std::vector<TValue>& values, bool newKey = false);
  // For a batch of many writes into a table that holds few records before: the
  // secondary indexes that no unique rule needs are dropped now and built anew by
  // Commit(), which is cheaper than keeping them up record by record.
  void DeferIndexes();
  std::size_t DeferredIndexes() const { return deferred_.size(); }
  // Builds the deferred indexes (progress after each: built of all), then commits.
  void Commit(const std::function<void(std::size_t built, std::size_t total)>& progress = {});

 private:
  vkdb::Stmt& Statement(bool update, const std::vector<int>& fields);

  std::shared_ptr<vkdb::FileConn> conn_;
  std::string table_, ctx_;
  std::vector<TFieldDef> defs_;
  int key_ = -1;
  std::unique_ptr<vkdb::Stmt> find_;
  std::map<std::pair<bool, std::vector<int>>, vkdb::Stmt> statements_;
  std::vector<std::pair<std::string, std::string>> deferred_;  // index name, its CREATE statement
  bool open_ = false;
};

// Applies the writes in order to the table file at path, as a batch of their own (see
// TRecordBatch); ERecordWriteError names the write that failed (SQLite running out of
// memory passes on as EDatabaseOutOfMemory). progress, when given,
// is called now and then with the number of writes done; an exception it raises ends
// the batch with nothing changed and passes on.
void WriteRecordsAtomic(const std::string& path, const std::string& keyField, const std::vector<TRecordWrite>& writes,
                        const std::function<void(std::size_t done)>& progress = {});
