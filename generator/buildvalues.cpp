// Template vocabulary: the values of macros. Without answers a macro stays empty.
#include "generator/buildrun.h"

void TBuildRun::mlreportMacroFound(const std::string& /*MacroName*/, TStringParameters& /*TagParameters*/,
                                   std::string& /*MacroResult*/, bool& /*UseTranslationTable*/) {}
