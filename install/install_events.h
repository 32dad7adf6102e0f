#pragma once
// Event codes of the package runner and the uninstaller runner. They travel
// through InstallerEvent (download/downloader.h) beside the downloaders'
// DL_CODE_* codes. Codes are never reused for a new meaning.

enum InstallEventCode {
  IST_CODE_START = 2001,
  IST_CODE_PROGRESS = 2002,  // 0.0 at start, then the package's fraction 0..1
  IST_CODE_SUCCESS = 2003,   // 0.0 from a State line, 1.0 at the child's end
  IST_CODE_FAIL = 2004,      // 1.0 no package, 2.0 child not started, 0.0 protocol

  IST_INFO_INST_PATH = 3000,
  IST_INFO_EXE_PATH = 3001,
  IST_INFO_UNINST_EXE = 3002,
  IST_INFO_UNINST_EP = 3003,
  IST_INFO_START_URL = 3004,
  IST_INFO_STARTUP_STYLE = 3005,  // 0 NonStartup, 1 AutoStartup, 2 UserStartup
  // 3006: never sent.
  IST_INFO_TOP_SHOW = 3007,      // milliseconds
  IST_INFO_FINISH_CLOSE = 3008,  // milliseconds
  IST_INFO_MESSAGE = 3009,

  UNIST_CODE_START = 5001,  // never sent
  UNIST_CODE_PROGRESS = 5002,
  UNIST_CODE_SUCCESS = 5003,  // 0.0 from a State line, 1.0 at the child's end
  UNIST_CODE_FAIL = 5004,     // 1.0 uninstaller missing, 2.0 child not started
  UNIST_CODE_ERROR = 5005,
};
