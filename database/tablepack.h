// A table component that packs the table it has open: rewrites the file without the
// space of deleted records and rebuilds its indexes (on SQLite: VACUUM and REINDEX).
#pragma once

#include "database/dataset.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

class EPackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
#define VK_PACK_ERROR(name)        \
  class name : public EPackError { \
   public:                         \
    using EPackError::EPackError;  \
  };
VK_PACK_ERROR(EPack_InvalidParam)
VK_PACK_ERROR(EPack_InvalidHndl)
VK_PACK_ERROR(EPack_InvalidDBSpec)
VK_PACK_ERROR(EPack_NoConfigFile)
VK_PACK_ERROR(EPack_NoSuchTable)
VK_PACK_ERROR(EPack_NotSupported)
VK_PACK_ERROR(EPack_UnknownTblType)
VK_PACK_ERROR(EPack_UnknownDB)
VK_PACK_ERROR(EPack_NeedExclAccess)
VK_PACK_ERROR(EPack_IncorrectTblType)
VK_PACK_ERROR(EPack_DBLimit)
#undef VK_PACK_ERROR

// Result codes of the storage steps; 0 is success. Failures of SQLite that have no
// code here keep SQLite's own result code.
namespace PackCode {
constexpr std::uint16_t NoConfigFile = 0x2104;
constexpr std::uint16_t DBLimit = 0x2511;
constexpr std::uint16_t InvalidParam = 0x2702;
constexpr std::uint16_t InvalidHndl = 0x2706;
constexpr std::uint16_t UnknownTblType = 0x2707;
constexpr std::uint16_t UnknownDB = 0x271E;
constexpr std::uint16_t NoSuchTable = 0x2728;
constexpr std::uint16_t NeedExclAccess = 0x280D;
constexpr std::uint16_t NotSupported = 0x3001;
constexpr std::uint16_t InvalidDBSpec = 0x3101;
}  // namespace PackCode

// Details of the last failed storage step.
struct TPackErrorInfo {
  std::uint16_t code = 0;
  std::string message;
  std::array<std::string, 4> context;
};

class TTablePack : public TTable {
 public:
  explicit TTablePack(std::string componentName = {});

  // Packs the open table; the table is open again afterwards. Raises EPackError
  // "Table must be opened to be packed" when it is closed, EPack_IncorrectTblType for a
  // text table, EPack_NeedExclAccess while another cursor holds the file (the table
  // then stays closed), and the exception of the failing step's code otherwise.
  void PackTable();
  // "PARADOX" for the program's table files, "DBASE" for ".dbf", "ASCIIDRV" for ".txt".
  std::string TableTypeName();

  // Raises the exception for a code other than 0 with the message
  // "Table Pack Error: %d.  %s".
  virtual void CheckResult(std::uint16_t code);

  // The storage's text for a code.
  static std::string CodeText(std::uint16_t code);

 protected:
  TPackErrorInfo lastError_;

 private:
  void PackParadox();
  void PackDBase();
  void Fail(std::uint16_t code, const std::string& message, const std::string& context = {});
};
