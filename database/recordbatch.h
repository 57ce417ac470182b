// Writing many records into one table file as one transaction, for operations that
// must change a table wholly or not at all (the table import).
#pragma once

#include "database/dataset.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// Applies the writes in order to the table file at path: the first record (in the
// file's natural order) whose keyField equals the write's value of keyField is
// updated; when there is none, or the write gives no key, a new record is appended.
// Values are converted as a field assignment converts them (texts cut to the field's
// size). Everything happens in one transaction of the file: on any error nothing has
// changed, and ERecordWriteError names the write. Open cursors on the file see the result.
// progress, when given, is called now and then with the number of writes done; an
// exception it raises ends the batch with nothing changed and passes on.
void WriteRecordsAtomic(const std::string& path, const std::string& keyField, const std::vector<TRecordWrite>& writes,
                        const std::function<void(std::size_t done)>& progress = {});
