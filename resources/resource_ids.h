/* Room resources/ (ground): the resource script, its identifiers, the manifest,
   the message table and Corvane's version. Uses no other room.

Resource identifiers shared by the resource script, the launcher and the
   generator. Plain preprocessor definitions so that windres can read them. */
#ifndef CORVANE_RESOURCE_IDS_H
#define CORVANE_RESOURCE_IDS_H

/* Settings: each the first string of its own block of 16. */
#define IDS_JNI_VERSION              1024
#define IDS_JVM_PATH                 1040
#define IDS_JVM_OPTIONS              1056
#define IDS_CLASS_PATH               1072
#define IDS_REMOVE_EXTRACTED_FILES   1088
#define IDS_JRE_SEARCH_ORDER         1104
#define IDS_INSTALL_SWITCH           1120
#define IDS_UNINSTALL_SWITCH         1136
#define IDS_SERVICE_MODE_SWITCH      1152
#define IDS_WORKING_DIR              1168
#define IDS_MAIN_CLASS               1184
#define IDS_APP_ARGUMENTS            1200
#define IDS_INI_FILE_NAME            1216
#define IDS_KEEP_START_DIR           1232
#define IDS_WORK_DIR_BEFORE_JVM      1248
#define IDS_SERVICE_NAME             1264
#define IDS_SERVICE_DESCRIPTION      1280
#define IDS_SERVICE_START_ARGUMENTS  1296
#define IDS_SERVICE_STOP_ARGUMENTS   1312
#define IDS_SERVICE_STOP_BY_EXIT     1328
#define IDS_SERVICE_MANUAL_START     1344
#define IDS_SERVICE_INTERACTIVE      1360
#define IDS_ALLOW_MULTIPLE_INSTANCES 1376
#define IDS_STDOUT_MODE              1392
#define IDS_STDERR_MODE              1408
#define IDS_STDOUT_LOG_FILE          1424
#define IDS_STDERR_LOG_FILE          1440
#define IDS_SPLASH_TITLE             1456
#define IDS_SPLASH_UNTIL_WINDOW      1472
#define IDS_SPLASH_SECONDS           1488
#define IDS_PRIORITY_INDEX           1504
#define IDS_SERVICE_DEPENDENCIES     1520

/* Messages. */
#define IDS_MSG_ALREADY_RUNNING           1536
#define IDS_MSG_FILE_ACCESS_ERROR         1552
#define IDS_MSG_FILE_WRITE_ERROR          1568
#define IDS_MSG_NO_JRE                    1584
#define IDS_MSG_LOAD_JVM_FAILED           1600
#define IDS_MSG_NO_JNI_INTERFACES         1616
#define IDS_MSG_CREATE_JVM_FAILED         1632
#define IDS_MSG_ATTACH_THREAD_FAILED      1648
#define IDS_MSG_CLASS_NOT_FOUND           1664
#define IDS_MSG_METHOD_NOT_FOUND          1680
#define IDS_MSG_INSTANTIATE_FAILED        1696
#define IDS_MSG_STRING_ARG_FAILED         1712
#define IDS_MSG_INVOKE_FAILED             1728
#define IDS_MSG_SERVICE_INSTALLED         1744
#define IDS_MSG_SERVICE_UNINSTALLED       1760
#define IDS_MSG_SERVICE_ALREADY_INSTALLED 1776
#define IDS_MSG_SERVICE_STARTED           1792
#define IDS_MSG_SERVICE_STOPPED           1808
#define IDS_MSG_SERVICE_START_FAILED      1824
#define IDS_MSG_SERVICE_STOP_TIMEOUT      1840

/* Settings added after the messages. */
#define IDS_MIN_JAVA_VERSION 1856
#define IDS_MAX_JAVA_VERSION 1872
#define IDS_CLASS_DATA_ARCHIVE 1888

/* The service's operation settings: a range of their own from 2048, clear of
   the identifiers added after 1888. */
#define IDS_SERVICE_ACCOUNT        2048
#define IDS_SERVICE_RECOVERY       2064
#define IDS_SERVICE_RECOVERY_RESET 2080
#define IDS_SERVICE_START_TYPE     2096
#define IDS_SERVICE_STOP_TIMEOUT   2112
#define IDS_START_SWITCH           2128
#define IDS_STOP_SWITCH            2144
#define IDS_STATUS_SWITCH          2160
#define IDS_RESTART_SWITCH         2176
#define IDS_LOG_ROTATE_SIZE        2192
#define IDS_LOG_ROTATE_KEEP        2208

/* Settings of the desktop: the second start handed to the running copy, the
   application's environment, the download page. */
#define IDS_INSTANCE_ACTIVATION 2224
#define IDS_INSTANCE_HANDLER    2240
/* The [environment] section: its NAME=value lines, one text. */
#define IDS_ENVIRONMENT         2256
/* The page the no-runtime report offers to open. */
#define IDS_DOWNLOAD_URL        2272

/* Other resources. */
#define IDD_ERROR_DIALOG      101
/* The service account's password, asked for by -install. */
#define IDD_PASSWORD_DIALOG   102
#define IDC_PASSWORD_ACCOUNT 1010
#define IDC_PASSWORD_TEXT    1011
#define IDB_SPLASH           8000
/* The splash image of [resources] splashImage: the PNG, JPEG or BMP file
   itself, as RT_RCDATA. */
#define IDR_SPLASH_IMAGE     8001
#define IDR_EMBEDDED_ARCHIVE 16000

#endif
