// The Chinese literals of the definition language. Definitions are exchanged and stored in the GBK code page
// (Windows code page 936), so the model, the scanner and the writer work on GBK bytes; these are the
// literals in that form, converted once from their UTF-8 spelling here.
#pragma once

#include <string>

namespace kestra::definitions {

const std::string& GbkTablesRootName();    // 数据表: name of the root table collection
const std::string& GbkTasksRootName();     // 任务: name of the root task collection
const std::string& GbkDefaultPlugIn();     // 普通: plug-in written for a table without one
const std::string& GbkMasterKeyGroup();    // 主表主健: group left out of a table's default values
const std::string& GbkViewBlockComment();  // }(*VIEW组：  closes a VIEWGROUP block
const std::string& GbkTaskBlockComment();  // }(*任务组：  closes the last TASKGROUP block
const std::string& GbkTaskComment();       // }(*任务      closes a TASK

}  // namespace kestra::definitions
