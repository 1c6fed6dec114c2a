/*
 * Each accessor converts its UTF-8 literal through Utf8ToGbk on its first call and keeps the
 * result in a function-local static. Later calls return a reference to that same string. The
 * language runs that first initialization only once, even when several threads make the first call
 * together.
 */
#include "DefinitionTexts.h"

#include "CodePage.h"

namespace kestra::definitions {

const std::string& GbkTablesRootName() {
  static const std::string text = Utf8ToGbk("数据表");
  return text;
}

const std::string& GbkTasksRootName() {
  static const std::string text = Utf8ToGbk("任务");
  return text;
}

const std::string& GbkDefaultPlugIn() {
  static const std::string text = Utf8ToGbk("普通");
  return text;
}

const std::string& GbkMasterKeyGroup() {
  static const std::string text = Utf8ToGbk("主表主健");
  return text;
}

const std::string& GbkViewBlockComment() {
  static const std::string text = Utf8ToGbk("}(*VIEW组：");
  return text;
}

const std::string& GbkTaskBlockComment() {
  static const std::string text = Utf8ToGbk("}(*任务组：");
  return text;
}

const std::string& GbkTaskComment() {
  static const std::string text = Utf8ToGbk("}(*任务");
  return text;
}

}  // namespace kestra::definitions
