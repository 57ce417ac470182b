// The helper program that reads .xls files (see office/xlshelper.h).
#include "office/xlshelper.h"

int main(int argc, char** argv) { return XlsHelperMain(argc, argv); }
