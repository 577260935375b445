#pragma once
// A stream-function table whose open, close, tell, seek and read are the static functions of
// File (a test's stand-in for a file behind the table), the rest the plain file functions.
// UseStreamTable puts it in place for its lifetime.
#include "media/file/stream_functions.h"

namespace testsupport {

template <class File>
ZiDiv::StreamFunctionTable StreamTableOf() {
  ZiDiv::StreamFunctionTable table = ZiDiv::PlainStreamFunctions();
  table.open = &File::Open;
  table.close = &File::Close;
  table.tell = &File::Tell;
  table.seek = &File::Seek;
  table.read = &File::Read;
  return table;
}

template <class File>
class UseStreamTable {
 public:
  UseStreamTable() : table_(StreamTableOf<File>()) { ZiDiv::ReplaceStreamFunctionsW(&table_); }
  ~UseStreamTable() { ZiDiv::ReplaceStreamFunctionsW(nullptr); }
  UseStreamTable(const UseStreamTable&) = delete;
  UseStreamTable& operator=(const UseStreamTable&) = delete;

 private:
  ZiDiv::StreamFunctionTable table_;
};

}  // namespace testsupport
