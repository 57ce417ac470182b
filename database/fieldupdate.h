// Brings a table file to a wanted field list: adds the fields that are missing and
// alters those whose kind or size differ, keeping the data. Used to upgrade the
// options table of older projects.
#pragma once

#include "database/schema.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Field kinds a field list can name; the table files store only some of them
// (see TFieldUpdate::EngineFieldType).
enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference
};

struct TFieldItem {
  std::string Name;  // empty: skipped; at most 31 characters
  TFieldType FieldType = ftUnknown;
  std::uint8_t Precision = 0;  // 0: not given
  std::uint16_t Length = 0;    // characters of a string, bytes in the record of a memo; 0: not given
};

using TFieldItems = std::vector<TFieldItem>;

enum TFieldUpdateError { fueFileNotFound = 0, fueUpdateFailed = 1, fueReadFailed = 2 };

enum class TTableLevel { Paradox, DBase, Text };

class TFieldUpdate {
 public:
  using TOnProgress = std::function<void(TFieldUpdate& sender, int percent, const std::string& fieldName)>;
  using TOnError = std::function<void(TFieldUpdate& sender, TFieldUpdateError error)>;

  TFieldUpdate() = default;
  virtual ~TFieldUpdate() = default;

  TFieldItems Items;
  std::string ReadFrom;
  TOnProgress OnProgress;
  TOnError OnError;
  // Progress shown on controls of the caller's choice while QuickStatus is set.
  bool QuickStatus = false;
  std::function<void(int percent)> QuickProgress;
  std::function<void(const std::string& caption)> QuickLabel;

  // Replaces Items by the fields of the table file at path (its name is found without
  // regard to case; ".db" is the default extension). Never throws: failures go to OnError.
  void ReadFields(const std::string& path);
  // Applies Items to the table file: missing fields are added at the end, changed ones
  // altered, all in one transaction: on any failure the file stays as it was. Refuses
  // while a cursor of this program holds the file. Never throws.
  void UpdateFields(const std::string& path);

  // The level of a table file by its extension: ".DBF" dBASE, ".TXT" text, else Paradox.
  static TTableLevel TableLevel(const std::string& path);
  // The stored kind for a field kind at a level; nullopt where the level has none.
  static std::optional<TFieldKind> EngineFieldType(TTableLevel level, TFieldType type);
  // The field kind a stored field reads as.
  static TFieldType FieldTypeOf(TFieldKind kind);

 protected:
  virtual void DoProgress(int percent, const std::string& fieldName);
  virtual void DoError(TFieldUpdateError error);
};

// The path of a table file named by path, found in its folder without regard to case
// and with ".db" as the default extension; "" when there is none.
std::string ResolveTableFile(const std::string& path);
