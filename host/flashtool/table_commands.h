// flashtool's table commands: table files into and out of an image's store, and conversion
// between the back office's CSV (UTF-8) and the terminal's dBASE tables (GB2312).
#pragma once
#include <string>
#include <vector>

int table_import(const std::vector<std::string>& args);  // IMAGE FILE...
int table_export(const std::vector<std::string>& args);  // IMAGE DIR [NAME...]
int table_rm(const std::vector<std::string>& args);      // IMAGE NAME
int table_csv2dbf(const std::vector<std::string>& args);  // CSV DBF
int table_dbf2csv(const std::vector<std::string>& args);  // DBF CSV
