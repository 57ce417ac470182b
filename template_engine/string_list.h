// Small stand-ins for the platform pieces the template engine stands on: the
// general error, the assignment protocol and a string list with change
// notification and file loading.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The general error of the template engine and of its value types.
class TemplateError : public std::runtime_error {
 public:
  explicit TemplateError(const std::string& message) : std::runtime_error(message) {}
};

// printf-style formatting for error texts.
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Assignment protocol: Assign asks the source to copy itself into this object;
// a pair of classes that cannot be copied gives "Cannot assign a X to a Y".
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual void Assign(const TPersistent& source);
  virtual void AssignTo(TPersistent& dest) const;
  virtual const char* ClassName() const { return "TPersistent"; }
};

// An ordered list of lines. Every change of the content calls OnChanging before
// and OnChange after it (once for a whole BeginUpdate/EndUpdate bracket);
// OnChanging may refuse the change by throwing, and then nothing is changed.
class TStringList : public TPersistent {
 public:
  TStringList() = default;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  std::function<void()> OnChanging;
  std::function<void()> OnChange;

  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int index) const;
  const std::string& Strings(int index) const { return (*this)[index]; }
  const std::vector<std::string>& Lines() const { return lines_; }

  void Put(int index, std::string_view s);
  int Add(std::string_view s);
  void Insert(int index, std::string_view s);
  void Delete(int index);
  void Clear();
  // First line equal to s, ignoring ASCII case; -1 when none.
  int IndexOf(std::string_view s) const;

  // Every line followed by CR LF; empty list gives "".
  std::string Text() const;
  // Replaces the content; lines end at CR LF, CR or LF, and a line break at the
  // very end adds no empty line.
  void SetText(std::string_view text);
  // Reads the file byte for byte and sets it as text (one change).
  void LoadFromFile(const std::string& fileName);

  void BeginUpdate();
  void EndUpdate();
  // Goes up with every change of the content.
  unsigned long ChangeCount() const { return changeCount_; }

  void Assign(const TPersistent& source) override;
  const char* ClassName() const override { return "TStringList"; }

  // Splits text into lines the way SetText does.
  static void SplitLines(std::string_view text, std::vector<std::string>& out);

 private:
  void Changing();
  void Changed();
  void CheckIndex(int index, bool AllowEnd) const;

  std::vector<std::string> lines_;
  int updateCount_ = 0;
  unsigned long changeCount_ = 0;
};
