#pragma once

// Filter texts of the in-memory table: comparisons of a field with a literal ('text' with '' for a quote,
// or a number), joined by AND and OR, with NOT and parentheses. Literals are read in the type of their
// field: dates and times in the user's date and time formats, numbers with the user's decimal separator.
// The text is evaluated against each record; it never reaches any other interpreter.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DB.h"

namespace kestra::detail {

class FilterExpression {
 public:
  // Raises EDatabaseError on a text that is not a filter.
  explicit FilterExpression(std::string_view text);
  ~FilterExpression();
  FilterExpression(const FilterExpression&) = delete;
  FilterExpression& operator=(const FilterExpression&) = delete;

  // Ties the names to the data set's fields and reads the literals in their types. Raises EDatabaseError
  // for an unknown field, a literal that does not fit its field or a field that cannot be compared.
  void Bind(const TDataSet& dataSet);
  // Only after Bind.
  bool Matches(const RecordBuffer& record) const;

  enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
  struct Node;

 private:
  std::vector<Node> FNodes;
  int FRoot = -1;
};

}  // namespace kestra::detail
