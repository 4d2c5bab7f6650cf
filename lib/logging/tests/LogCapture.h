// Test fixture for the tests of every module that logs (CMake target log-capture): captures the
// runtime's log records, sets the log levels and the default locale for one test, and restores all
// three afterwards. The Logger singleton is recreated so that it opens the catalogue in the test's
// locale.
#pragma once

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <mutex>
#include <string>
#include <vector>

#include "lib/logging/ZWLogger.h"
#include "platform/runtime/Log.h"

namespace ZWLogger::testing {

class LogCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_locale_ = icu::Locale::getDefault();
    saved_max_level_ = FLQ::logger_max_level.load();
    saved_level_ = FLQ::logger_level.load();
    useLocale("en_US");
    FLQ::setLogHandler([this](const FLQ::LogRecord& r) {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.push_back(r);
    });
  }
  void TearDown() override {
    FLQ::setLogHandler(nullptr);
    FLQ::logger_max_level = saved_max_level_;
    FLQ::logger_level = saved_level_;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_locale_, status);
    Logger::Destroy();
  }

  // Makes `locale` the default and reopens the catalogue in it.
  void useLocale(const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale), status);
    ASSERT_TRUE(U_SUCCESS(status)) << locale;
    Logger::Destroy();
  }
  void setLevels(int max_level, int level) {
    FLQ::logger_max_level = max_level;
    FLQ::logger_level = level;
  }

  std::vector<FLQ::LogRecord> records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& r : records()) out.push_back(r.text);
    return out;
  }
  // "[source] ID" of each catalogue message so far: its text up to " - ".
  std::vector<std::string> messageKeys() {
    std::vector<std::string> out;
    for (const auto& text : texts()) out.push_back(text.substr(0, text.find(" - ")));
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<FLQ::LogRecord> records_;
  icu::Locale saved_locale_;
  int saved_max_level_ = 0;
  int saved_level_ = 0;
};

}  // namespace ZWLogger::testing
