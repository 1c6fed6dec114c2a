/*
 * Checks TStringList: lookups of whole lines and of name=value pairs that ignore case until
 * SetCaseSensitive(true), index errors raised as EListError, text that writes CRLF and reads any
 * line end, file round trips, sorted lists with their duplicate rules, and comma and delimited
 * text with quoting.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Classes.h"

TEST(StringList, CaseInsensitiveIndexOfNamesAndValues) {
  TStringList l;
  l.Add("Host=server1");
  l.Add("Port=104");
  l.Add("plain line");
  l.Add("Empty=");
  // Matching ignores case by default, so "PORT=104" finds "Port=104".
  EXPECT_EQ(l.IndexOf("PORT=104"), 1);
  EXPECT_EQ(l.IndexOf("missing"), -1);
  EXPECT_EQ(l.Names(0), "Host");
  // A line without '=' has an empty name.
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.ValueFromIndex(1), "104");
  EXPECT_EQ(l.GetValue("host"), "server1");
  EXPECT_EQ(l.GetValue("nothing"), "");
  EXPECT_EQ(l.IndexOfName("EMPTY"), 3);
  l.SetValue("PORT", "11112");
  // SetValue rewrites the line with the name as passed, "PORT", not the old spelling.
  EXPECT_EQ(l[1], "PORT=11112");
  l.SetValue("New", "x");
  // A name not yet in the list is added as a new line at the end.
  EXPECT_EQ(l[4], "New=x");
  l.SetValue("host", "");  // an empty value deletes the line
  EXPECT_EQ(l.IndexOfName("Host"), -1);
  // Five lines less the deleted "Host" line leave 4.
  EXPECT_EQ(l.GetCount(), 4);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("plain LINE"), -1);
  EXPECT_THROW(l.Get(9), EListError);
  EXPECT_THROW(l.Insert(-1, "x"), EListError);
  try {
    l.Delete(7);
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "List index out of bounds (7)");
  }
}

TEST(StringList, TextUsesCrlfAndReadsAnyLineEnd) {
  TStringList l;
  l.SetText("one\r\ntwo\nthree\rfour");
  ASSERT_EQ(l.GetCount(), 4);
  EXPECT_EQ(l[3], "four");
  // Each line gets CRLF, the last one too.
  EXPECT_EQ(l.GetText(), "one\r\ntwo\r\nthree\r\nfour\r\n");
  l.SetText("a\r\n\r\nb\r\n");
  // A blank line between two line ends is kept; the trailing CRLF adds no empty line.
  EXPECT_EQ(l.GetCount(), 3);
  EXPECT_EQ(l[1], "");
  l.SetText("");
  EXPECT_EQ(l.GetCount(), 0);
  TMemoryStream m;
  // 10 bytes: the 3-byte mark, "key=v" and CRLF.
  m.WriteBuffer("\xEF\xBB\xBFkey=v\r\n", 10);
  m.SetPosition(0);
  l.LoadFromStream(&m);
  EXPECT_EQ(l.GetValue("key"), "v");  // a UTF-8 byte-order mark is not text
}

TEST(StringList, SaveAndLoadFileWithCrlf) {
  const auto path =
      std::filesystem::temp_directory_path() / ("rtl_sl_" + std::to_string(::getpid()) + ".txt");
  TStringList l{"[MarkText]", "Item0=caries", "Item1=\xE4\xB8\xAD"};
  l.SaveToFile(path.string());
  std::ifstream in(path, std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file holds CRLF line ends and the UTF-8 bytes unchanged.
  EXPECT_EQ(raw, "[MarkText]\r\nItem0=caries\r\nItem1=\xE4\xB8\xAD\r\n");
  TStringList back;
  back.LoadFromFile(path.string());
  EXPECT_EQ(back.GetText(), l.GetText());
  std::filesystem::remove(path);
  EXPECT_THROW(back.LoadFromFile(path.string()), EFOpenError);
}

TEST(StringList, SortedFindAndDuplicates) {
  TStringList l;
  l.SetSorted(true);
  EXPECT_EQ(l.Add("delta"), 0);
  // Sorted insertion ignores case: "Alpha" goes before "delta".
  EXPECT_EQ(l.Add("Alpha"), 0);
  EXPECT_EQ(l.Add("charlie"), 1);
  EXPECT_EQ(l.Add("ALPHA"), 0);  // ignored duplicate: the index of the one there
  EXPECT_EQ(l.GetCount(), 3);
  int index = -1;
  EXPECT_TRUE(l.Find("CHARLIE", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(l.Find("bravo", index));
  EXPECT_EQ(index, 1);
  // A sorted list refuses Insert at a chosen index.
  EXPECT_THROW(l.Insert(0, "x"), EListError);
  l.Duplicates = dupError;
  // With dupError, adding a present string throws instead of returning its index.
  EXPECT_THROW(l.Add("delta"), EListError);
  TObject marker;
  TStringList u;
  u.AddObject("b", &marker);
  u.Add("a");
  // Sort moves each object with its string, so marker follows "b" to index 1.
  u.Sort();
  EXPECT_EQ(u[0], "a");
  EXPECT_EQ(u.Objects(1), &marker);
  EXPECT_EQ(u.IndexOfObject(&marker), 1);
}

TEST(StringList, CommaAndDelimitedText) {
  TStringList l;
  // Quotes hold a space inside one item, and a doubled quote inside quotes is one literal quote.
  l.SetCommaText("a,\"b c\",\"say \"\"hi\"\"\",d");
  ASSERT_EQ(l.GetCount(), 4);
  EXPECT_EQ(l[1], "b c");
  EXPECT_EQ(l[2], "say \"hi\"");
  EXPECT_EQ(l.GetCommaText(), "a,\"b c\",\"say \"\"hi\"\"\",d");
  l.Delimiter = ';';
  l.SetDelimitedText("x;y;");
  // The trailing ';' gives an empty third item, and writing back gives "x;y;" again.
  EXPECT_EQ(l.GetCount(), 3);
  EXPECT_EQ(l.GetDelimitedText(), "x;y;");
  // A comma text that the list refuses leaves the list's own delimiter and quote as they were.
  TStringList s;
  s.SetSorted(true);
  s.Duplicates = dupError;
  s.Delimiter = ';';
  s.QuoteChar = '\'';
  // The second "a" is a duplicate under dupError, so the comma text throws.
  EXPECT_THROW(s.SetCommaText("a,b,a"), EListError);
  EXPECT_EQ(s.Delimiter, ';');
  EXPECT_EQ(s.QuoteChar, '\'');
}
