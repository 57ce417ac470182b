// The demo shop of the default project and the standard database "stdb".
#pragma once

#include <string>

// Fills the shop tables in dataDir (a folder ending in "/", the tables exist)
// with the demo shop: every table is emptied first, so a second run gives the
// same shop.
void WriteDemoShop(const std::string& dataDir);

// True when the project's tables hold no group and no article: a project that
// nobody has worked with yet.
bool ProjectIsFresh(const std::string& dataDir);

// The demo backup "demo.zip": every table file of the demo shop under its bare
// name, as a backup archive holds them. Written beside zipPath and renamed.
void WriteDemoBackup(const std::string& zipPath);

// Fills the tables "content" and "attributs" in dataDir (they exist) with the
// standard content texts and attribute pictures, as a new project starts.
void WriteStandardTables(const std::string& dataDir);

// Writes the standard database into stdbDir (ending in "/"): "content.db" with
// the standard content texts and "attributs.db" with the standard attribute
// pictures. Each table is written to a temporary file and renamed over the old.
void WriteStandardDatabase(const std::string& stdbDir);
