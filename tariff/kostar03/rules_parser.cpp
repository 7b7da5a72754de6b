// Reading a rules file: sections and lines first, then each section in the order the others
// need them. Every fault is collected with its line; a file with a fault never answers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "tariff/kostar03/minute_price.h"
#include "tariff/kostar03/rules.h"
#include "tariff/kostar03/text_1252.h"

namespace kl::kostar03 {
namespace {

using std::string;
using std::string_view;

// Key and value are trimmed copies that own their bytes. Views and Entry pointers taken while the
// sections are resolved stay good because no section or entry is added any more by then.
struct Entry {
  int line;
  string key;
  string value;
};

enum class Kind { Library, DayTypes, Calendar, Bands, Plan, Group, Zone, Numbers };

// Entries are gathered here in file order during the first pass and interpreted in the second. A
// section that was refused or is unknown gets no Section at all, so the second pass never meets
// it.
struct Section {
  Kind kind;
  string name;  // of a plan
  int line;
  int group;  // of a zone: 0 main zones, 1.. further groups
  std::vector<Entry> entries;
};

string_view Trim(string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part, so
// callers see a missing item and can report it. The parts are views into the text passed in, which
// must outlive them. That is why callers store a joined or respaced string in a local before
// splitting it.
std::vector<string_view> Split(string_view s, char separator) {
  std::vector<string_view> parts;
  while (true) {
    size_t at = s.find(separator);
    parts.push_back(Trim(s.substr(0, at)));
    if (at == string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Splits at blanks, then each part at tabs, and drops what is empty, so a run of mixed blanks and
// tabs separates like a single blank. The words are views into the caller's text.
std::vector<string_view> Words(string_view s) {
  std::vector<string_view> words;
  for (string_view part : Split(s, ' ')) {
    for (string_view word : Split(part, '\t')) {
      if (!word.empty()) words.push_back(word);
    }
  }
  return words;
}

// Spaces around commas are dropped, so that "Sa, So" is one word.
string JoinCommas(string_view s) {
  string out;
  for (string_view part : Split(s, ',')) {
    if (!out.empty()) out += ',';
    out += part;
  }
  return out;
}

// Commas as blanks, for plain lists of words.
string SpacedCommas(string_view s) {
  string out(s);
  std::replace(out.begin(), out.end(), ',', ' ');
  return out;
}

bool Starts(string_view s, string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Nine digits at most, so the sum stays within an int before it is compared with max. Signs,
// blanks and an empty text give nothing; leading zeros are accepted, so "007" is 7. Callers that
// care about the written length must test it themselves.
std::optional<int> Number(string_view s, int max) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

// "12", "0.12", "0,5": hundredths, at most 655.35.
std::optional<int> Hundredths(string_view s) {
  // The number of digits after the point decides their weight: "0,5" has one and gives 50, "0,05"
  // has two and gives 5. The length is tested apart from the value because "005" would pass as 5.
  // Digits are needed on both sides of a point, so ",5" and "5," are refused. The last test is for
  // the fraction on top of 655: "655,36" comes to 65536 and is refused.
  size_t point = s.find_first_of(".,");
  std::optional<int> whole = Number(s.substr(0, point), 655);
  if (!whole) return std::nullopt;
  int value = *whole * 100;
  if (point != string_view::npos) {
    string_view fraction = s.substr(point + 1);
    std::optional<int> f = Number(fraction, 99);
    if (!f || fraction.size() > 2) return std::nullopt;
    value += fraction.size() == 1 ? *f * 10 : *f;
  }
  if (value > 65535) return std::nullopt;
  return value;
}

// "0,029", "0.0289", "2": ten-thousandths of the currency, at most 655.35.
std::optional<int64_t> TenThousandths(string_view s) {
  // The fraction is filled up to four digits by multiplying: "0,029" reads as 29 with three
  // digits, one more factor of 10 makes it 290. "0.0289" already has four and stays 289. 655
  // passes the whole part's limit with any fraction, so the sum is tested again at the end:
  // "655,3501" is refused.
  size_t point = s.find_first_of(".,");
  std::optional<int> whole = Number(s.substr(0, point), 655);
  if (!whole) return std::nullopt;
  int64_t value = int64_t(*whole) * kPerMinuteScale;
  if (point != string_view::npos) {
    string_view fraction = s.substr(point + 1);
    std::optional<int> f = Number(fraction, 9999);
    if (!f || fraction.size() > 4) return std::nullopt;
    for (size_t i = fraction.size(); i < 4; ++i) *f *= 10;
    value += *f;
  }
  if (value > 6553500) return std::nullopt;
  return value;
}

// A number scaled by 10^decimals, written with a decimal comma and without trailing zeros beyond
// `keep` decimals: 2069 (2) "20,69", 6000 (2, 0) "60", 290 (4, 2) "0,029".
string Decimal(int64_t value, int decimals, int keep) {
  // The remainder loses its leading zeros in to_string and gets them back before trailing ones are
  // cut: 290 with 4 decimals is "290", then "0290", and with 2 to keep "029", giving "0,029".
  // Value must not be negative and decimals must be at least 1, or the count of zeros to insert
  // would wrap.
  int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  string fraction = std::to_string(value % scale);
  fraction.insert(0, size_t(decimals) - fraction.size(), '0');
  while (int(fraction.size()) > keep && fraction.back() == '0') fraction.pop_back();
  return std::to_string(value / scale) + (fraction.empty() ? "" : "," + fraction);
}

}  // namespace

string ErrorPerMinuteText(double error) {
  // Eight decimals are printed, then trailing zeros go: an error of 0.004833 ten-thousandths
  // becomes "0,00000048". The point stops the stripping, so an error of 0 shrinks to "0." and gets
  // one zero back, giving "0,0".
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.8f", error / double(kPerMinuteScale));
  string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text += '0';
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

namespace {

string Quoted(string_view s) { return "„" + string(s) + "“"; }

constexpr const char* kWeekdays[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};

// Exact and case-sensitive. The index is also the bit number used in DayRule::weekdays, so the
// order of the table must stay Sunday first.
int WeekdayIndex(string_view s) {
  for (int i = 0; i < 7; ++i) {
    if (s == kWeekdays[i]) return i;
  }
  return -1;
}

// Looks at the first two letters only, so that "Mo-Fr" and "Sa,So" count as weekdays, and a slip
// such as "Mo-Xy" is told as a faulty weekday list and not as an unknown condition.
bool IsWeekdayWord(string_view word) { return word.size() >= 2 && WeekdayIndex(word.substr(0, 2)) >= 0; }

// February has 29 days because a calendar line holds for any year. The month must be 1 to 12;
// DayOfYear tests that before it calls.
int DaysInMonth(int month) {
  constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1];
}

// "24.12." or "24.12": a day of the year.
std::optional<MonthDay> DayOfYear(string_view s) {
  // "24.12." loses its last point, splits into 24 and 12 and gives 12 * 32 + 24 = 408. A day is at
  // most 31, so the factor 32 keeps different dates apart and in order of the year. "24." is
  // refused, as no point is left to split at.
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  size_t point = s.find('.');
  if (point == string_view::npos) return std::nullopt;
  std::optional<int> day = Number(s.substr(0, point), 31), month = Number(s.substr(point + 1), 12);
  if (!day || !month || *day < 1 || *month < 1 || *day > DaysInMonth(*month)) return std::nullopt;
  return *month * 32 + *day;
}

// Works in two passes over one text. ReadLines cuts it into sections with their entries, and
// Resolve reads these in order of dependence into out_. Faults do not stop the work: they are
// collected through Fail, and most readers go on with the next entry so that one run tells as much
// as possible. An object serves one text, since Run moves the result out of it.
class Parser {
 public:
  Parsed Run(string_view text) {
    ReadLines(text);
    Resolve();
    std::stable_sort(out_.problems.begin(), out_.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    return std::move(out_);
  }

 private:
  // The same fault at the same line is told once, also when it holds for several bands.
  void Fail(int line, string reason) {
    // The set gets a copy of the reason, since the text is moved into the list right after.
    // Without this filter a fault in a price key would come back once for each band of the zone's
    // plan.
    if (!told_.emplace(line, reason).second) return;
    out_.problems.push_back({line, std::move(reason)});
  }

  // ---- lines and sections ----

  void ReadLines(string_view text) {
    // A UTF-8 byte order mark would otherwise become part of the first line and hide a section
    // header or a comment sign there.
    if (Starts(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    int number = 0;
    while (!text.empty()) {
      size_t end = text.find('\n');
      string_view line = text.substr(0, end);
      // Without a final line feed the rest of the text is the last line, and removing all of it
      // ends the loop.
      text.remove_prefix(end == string_view::npos ? text.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Counted before any test, so skipped and faulty lines keep the numbers in messages equal to
      // those in an editor.
      ++number;
      // A line that is not UTF-8 is told and dropped here, so the keys and values that reach later
      // messages and the Windows-1252 conversion are well formed.
      if (!IsValidUtf8(line)) {
        Fail(number, "kein gültiges UTF-8");
        continue;
      }
      ReadLine(number, Trim(line));
    }
  }

  // The line goes to the section last opened, or nowhere. After a malformed header current_ is set
  // to kIgnored, so the lines below it are neither added to the section before nor reported one by
  // one. The test for the equals sign comes before the one for kIgnored, so lines of an ignored
  // section need the form key = value too. The first equals sign separates; later ones belong to
  // the value.
  void ReadLine(int number, string_view line) {
    if (line.empty() || line.front() == '#') return;
    if (line.front() == '[') {
      if (line.back() != ']') {
        current_ = kIgnored;
        return Fail(number, "Abschnitt ohne „]“");
      }
      return Header(number, Trim(line.substr(1, line.size() - 2)));
    }
    size_t equals = line.find('=');
    if (equals == string_view::npos) return Fail(number, "Zeile ohne „=“");
    if (current_ == kNone) return Fail(number, "Eintrag vor dem ersten Abschnitt");
    if (current_ == kIgnored) return;
    sections_[size_t(current_)].entries.push_back(
        {number, string(Trim(line.substr(0, equals))), string(Trim(line.substr(equals + 1)))});
  }

  void Header(int line, string_view name) {
    static const std::map<string_view, Kind> kUnique = {{"Bibliothek", Kind::Library},
                                                        {"Tagesarten", Kind::DayTypes},
                                                        {"Kalender", Kind::Calendar},
                                                        {"Bänder", Kind::Bands},
                                                        {"Rufnummern", Kind::Numbers}};
    // Set before the name is looked at: a header that is doubled, unknown or refused leaves it so,
    // and its entries are skipped. Only Open replaces it with a real section.
    current_ = kIgnored;
    auto unique = kUnique.find(name);
    if (unique != kUnique.end()) {
      if (!seenUnique_.insert(unique->second).second) return Fail(line, "Abschnitt [" + string(name) + "] doppelt");
      return Open({unique->second, "", line, 0, {}});
    }
    if (Starts(name, "Plan ")) return PlanHeader(line, Trim(name.substr(5)));
    if (Starts(name, "Gruppe ")) return GroupHeader(line, Trim(name.substr(7)));
    if (Starts(name, "Zone ")) return ZoneHeader(line, Trim(name.substr(5)));
    // The contract is the program's to read; the tariff does not depend on it.
    if (name == "Vertrag") return;
    Fail(line, "unbekannter Abschnitt [" + string(name) + "]");
  }

  void Open(Section section) {
    // An index and not a pointer, because sections_ moves its elements when it grows.
    current_ = int(sections_.size());
    sections_.push_back(std::move(section));
  }

  void PlanHeader(int line, string_view name) {
    if (name.empty()) return Fail(line, "Plan ohne Namen");
    // Plans are found by name later, in a map that would silently keep one of two, so a doubled
    // name is refused at its header.
    for (const Section& s : sections_) {
      if (s.kind == Kind::Plan && s.name == name) return Fail(line, "Plan " + Quoted(name) + " doppelt");
    }
    Open({Kind::Plan, string(name), line, 0, {}});
  }

  void GroupHeader(int line, string_view text) {
    // The number in the header must be the next one, but a wrong number is only told: the group
    // still opens under the expected number. "Gruppe 3" after "Gruppe 1" is a fault and becomes
    // group 2, so its zones are still read and checked.
    int expected = groupCount_ + 1;
    if (Number(text, 99) != expected) Fail(line, "Gruppe " + std::to_string(expected) + " erwartet");
    if (expected > kMaxGroups) {
      // Marks that the zones that follow belong to a group beyond the limit. ZoneHeader then
      // returns without a word, so one surplus group gives one fault and not one more for each of
      // its zones.
      zoneGroup_ = -1;
      return Fail(line, "höchstens " + std::to_string(kMaxGroups) + " Gruppen");
    }
    groupCount_ = expected;
    zoneGroup_ = expected;
    zonesInGroup_[size_t(expected)] = 0;
    Open({Kind::Group, "", line, expected, {}});
  }

  void ZoneHeader(int line, string_view text) {
    // Zones count from 1 within their group, and those before the first group header belong to
    // group 0, the main zones, because zoneGroup_ starts at 0. As with groups, a wrong number is
    // told and the zone opens under the expected one. Beyond kMaxZones nothing is opened and the
    // count stays, so each further zone is told at its own line.
    if (zoneGroup_ < 0) return;
    int& count = zonesInGroup_[size_t(zoneGroup_)];
    int expected = count + 1;
    if (Number(text, 999) != expected) Fail(line, "Zone " + std::to_string(expected) + " erwartet");
    if (expected > kMaxZones) return Fail(line, "höchstens " + std::to_string(kMaxZones) + " Zonen je Gruppe");
    count = expected;
    Open({Kind::Zone, "", line, zoneGroup_, {}});
  }

  // ---- the sections ----

  void Resolve() {
    // These four sections must be there; [Rufnummern] may be left out.
    for (Kind kind : {Kind::Library, Kind::DayTypes, Kind::Bands, Kind::Calendar}) {
      if (!seenUnique_.count(kind)) Fail(0, "Abschnitt " + UniqueName(kind) + " fehlt");
    }
    // The order matters more than the file's own: the calendar and the plans refer to day types,
    // the plans to bands, and the zones to plans and to the defaults of [Bibliothek]. Reading a
    // plan before [Bänder] would report its bands as unknown. Within one kind the sections keep
    // their file order.
    for (Kind kind : {Kind::Library, Kind::DayTypes, Kind::Bands, Kind::Calendar, Kind::Plan}) {
      for (const Section& s : sections_) {
        if (s.kind == kind) ReadSection(s);
      }
    }
    // Done before the first zone is read, since ReadGroup and ReadZone index into it. The extra
    // place is for the main zones at [0].
    out_.rules.groups.resize(size_t(groupCount_) + 1);
    for (const Section& s : sections_) {
      if (s.kind == Kind::Group) ReadGroup(s);
      if (s.kind == Kind::Zone) ReadZone(s);
    }
    if (out_.rules.groups[0].zones.empty()) Fail(0, "keine Hauptzone: [Zone 1] fehlt vor der ersten [Gruppe]");
    for (size_t g = 1; g < out_.rules.groups.size(); ++g) {
      if (out_.rules.groups[g].zones.empty()) Fail(groupLines_[g], "Gruppe " + std::to_string(g) + " ohne Zone");
    }
    // Last, because a prefix may name a zone that stands anywhere in the file, and zoneNames_ is
    // complete only after the loop over the zones.
    for (const Section& s : sections_) {
      if (s.kind == Kind::Numbers) ReadNumbers(s);
    }
  }

  static string UniqueName(Kind kind) {
    switch (kind) {
      case Kind::Library:
        return "[Bibliothek]";
      case Kind::DayTypes:
        return "[Tagesarten]";
      case Kind::Bands:
        return "[Bänder]";
      case Kind::Numbers:
        return "[Rufnummern]";
      default:
        return "[Kalender]";
    }
  }

  // Called for the five kinds listed in Resolve, so what falls to the default is a plan.
  void ReadSection(const Section& s) {
    switch (s.kind) {
      case Kind::Library:
        return ReadLibrary(s);
      case Kind::DayTypes:
        return ReadDayTypes(s);
      case Kind::Bands:
        return ReadBands(s);
      case Kind::Calendar:
        return ReadCalendar(s);
      default:
        return ReadPlan(s);
    }
  }

  // A key that may stand once in its section.
  bool Once(std::set<string>& seen, const Entry& e) {
    // The first entry of a key counts. A later one is told at its own line, and the callers skip
    // it.
    if (seen.insert(e.key).second) return true;
    Fail(e.line, Quoted(e.key) + " doppelt");
    return false;
  }

  void Unknown(const Entry& e) { Fail(e.line, "unbekannter Eintrag " + Quoted(e.key)); }

  // Checks and converts a text into the fixed slot of an answer. On a fault the slot is left as it
  // was. Where a text is not required an empty one passes and leaves an empty slot.
  bool ToSlot(const Entry& e, Slot& slot, bool required) {
    if (required && e.value.empty()) {
      Fail(e.line, "Text fehlt");
      return false;
    }
    if (std::any_of(e.value.begin(), e.value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      Fail(e.line, "Steuerzeichen im Text");
      return false;
    }
    string bytes;
    char32_t bad = 0;
    if (!ToCp1252(e.value, bytes, bad)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", unsigned(bad));
      Fail(e.line, string("Zeichen ") + code + " hat keine Windows-1252-Form");
      return false;
    }
    // Measured after the conversion: "ü" takes two bytes in UTF-8 and one in Windows-1252, so 21
    // umlauts fit although they are 42 bytes in the file.
    if (bytes.size() > 21) {
      Fail(e.line, "Text " + Quoted(e.value) + " länger als 21 Zeichen");
      return false;
    }
    // No null is written: the slots start filled with zeros and have 22 places, so after at most
    // 21 bytes the end is already there.
    std::copy(bytes.begin(), bytes.end(), slot.begin());
    return true;
  }

  // A price in hundredths; an amount with finer digits is told where it belongs.
  // "0,09 €", "9 ct": amounts are written in the file's currency, without it.
  bool CurrencyWritten(const Entry& e) {
    // The test of the high bit catches the bytes of "€", which are not ASCII. True means that the
    // fault has been told and the caller must not read the value again. A value without a digit,
    // such as "abc", gives false and is left to the reader of the key, whose message says what is
    // expected.
    auto currencyChar = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '$' || c & 0x80; };
    bool digits = std::any_of(e.value.begin(), e.value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::none_of(e.value.begin(), e.value.end(), currencyChar)) return false;
    Fail(e.line, e.key + " " + Quoted(e.value) + " ungültig: Betrag ohne Währung schreiben, wie 0,09");
    return true;
  }

  // The last key is compared by its beginning because it carries a number, as in "Minutenpreis ab
  // 10".
  static bool IsPriceKey(const string& key) {
    return key == "Einheitspreis" || key == "Verbindungspreis" || key == "Minutenpreis" || key == "Preis je Anruf" ||
           key == "Mindestpreis" || key == "Höchstpreis" || Starts(key, "Minutenpreis ab");
  }

  // The value is read again with four decimals just to choose the message. "0,029" is a good
  // amount with too many digits, so the text speaks of two decimals and, for a unit price, points
  // to Minutenpreis. "700" fails both readings and gets the text with the range.
  std::optional<uint16_t> Money(int line, string_view value, bool unitPrice) {
    std::optional<int> hundredths = Hundredths(value);
    if (hundredths) return uint16_t(*hundredths);
    string reason = TenThousandths(value) ? "höchstens zwei Nachkommastellen"
                                          : "erwartet 0 bis 655,35 mit höchstens zwei Nachkommastellen";
    bool finer = TenThousandths(value).has_value();
    Fail(line, "Betrag " + Quoted(value) + " ungültig: " + reason +
                   (unitPrice && finer ? ", oder Minutenpreis verwenden" : ""));
    return std::nullopt;
  }

  // 0 is accepted and means free. From 1 to 9 ten-thousandths the price is refused because one
  // hundredth would have to last too long: at 9 the unit would be 600000 / 9 = 66667 hundredths of
  // a second, above the limit of 65535, while at 10 it is 60000 and fits.
  std::optional<int64_t> MinutePrice(int line, string_view value) {
    std::optional<int64_t> price = TenThousandths(value);
    if (!price) {
      Fail(line,
           "Minutenpreis " + Quoted(value) + " ungültig: erwartet 0 bis 655,35 mit höchstens vier Nachkommastellen");
    } else if (*price > 0 && *price < kLowestMinutePrice) {
      Fail(line, "Minutenpreis " + Quoted(value) + " zu klein: mindestens 0,001 je Minute, oder 0 für kostenlos");
      return std::nullopt;
    }
    return price;
  }

  // "60/1": the first billing step, then each further one, whole seconds from 1 to 655.
  std::optional<BillingStep> StepOf(string_view value) {
    // The limit of 655 s keeps a step of next * 100 = 65500 hundredths within a unit length of
    // 65535. A text without a slash gives nothing and no message, so that callers can try another
    // form or word the fault themselves.
    size_t slash = value.find('/');
    if (slash == string_view::npos) return std::nullopt;
    std::optional<int> first = Number(value.substr(0, slash), 655), next = Number(value.substr(slash + 1), 655);
    if (!first || !next || *first < 1 || *next < 1) return std::nullopt;
    return BillingStep{*first, *next};
  }

  // Fills the three texts the library answers and the defaults a zone falls back on. The defaults
  // have one value for the bands together, never band by band. The order of the tests matters: an
  // amount with a currency is caught before the price readers see it, and ReadBillKey does its
  // work inside the condition, so its branch is empty.
  void ReadLibrary(const Section& s) {
    static const std::map<string, int> kTexts = {{"Währung", 0}, {"Name", 1}, {"Stand", 2}};
    std::set<string> seen;
    for (const Entry& e : s.entries) {
      if (!Once(seen, e)) continue;
      auto text = kTexts.find(e.key);
      if (text != kTexts.end()) {
        // The number from the table is the place in libInfo. Stand, at 2, may be empty; the other
        // two may not, and they must also be present, which is tested after the loop.
        ToSlot(e, out_.rules.libInfo[size_t(text->second)], text->second != 2);
      } else if (IsPriceKey(e.key) && CurrencyWritten(e)) {
        // Remembers that the price line was told as faulty, so that ResolveUnit does not add a
        // missing price for the bands that rely on it.
        if (e.key == "Minutenpreis") defaults_.minutePriceFailed = true;
      } else if (e.key == "Einheitspreis") {
        if (auto m = Money(e.line, e.value, true)) defaults_.unitPrice.all = *m;
      } else if (e.key == "Verbindungspreis") {
        defaults_.lines[e.key] = e.line;
        if (auto m = Money(e.line, e.value, false)) defaults_.connectionPrice.all = *m;
      } else if (ReadBillKey(e, defaults_, true)) {
      } else if (e.key == "Minutenpreis") {
        std::optional<int64_t> m = MinutePrice(e.line, e.value);
        if (m) defaults_.minutePrice.all = *m;
        defaults_.minutePriceLine = e.line;
        defaults_.minutePriceFailed = !m;
      } else if (e.key == "Takt") {
        std::optional<BillingStep> step = StepOf(e.value);
        if (!step)
          Fail(e.line, "Takt " + Quoted(e.value) + " ungültig: erwartet Sekunden/Sekunden wie 60/1 oder 60/60");
        // The default is a billing step and never a length in seconds, since StepOf reads no other
        // form. Zones that count in seconds must give their own Takt.
        if (step) defaults_.length.all = Length{0, *step};
      } else {
        Unknown(e);
      }
    }
    for (const char* key : {"Währung", "Name"}) {
      if (!seen.count(key)) Fail(s.line, Quoted(key) + " fehlt");
    }
  }

  // Numbers and names must both be unique, as later sections may refer to a day type by either. It
  // is registered only after its name has passed ToSlot, so a refused one is unknown to the
  // calendar and the plans. Unlike bands, day types may have the number 0.
  void ReadDayTypes(const Section& s) {
    for (const Entry& e : s.entries) {
      std::optional<int> number = Number(e.key, kMaxDayTypes - 1);
      if (!number) {
        Fail(e.line, "Tagesart " + Quoted(e.key) + " ungültig (0 bis " + std::to_string(kMaxDayTypes - 1) + ")");
        continue;
      }
      if (dayTypes_.count(*number)) {
        Fail(e.line, "Tagesart " + e.key + " doppelt");
        continue;
      }
      if (dayTypeByName_.count(e.value)) {
        Fail(e.line, "Name " + Quoted(e.value) + " doppelt");
        continue;
      }
      if (!ToSlot(e, out_.rules.dayTypeNames[size_t(*number)], true)) continue;
      dayTypes_.insert(*number);
      dayTypeByName_[e.value] = *number;
    }
    if (dayTypes_.empty()) Fail(s.line, "keine Tagesart");
  }

  void ReadBands(const Section& s) {
    for (const Entry& e : s.entries) {
      std::optional<int> number = Number(e.key, kMaxBands);
      // Band 0 is refused because a 0 in a plan's table stands for an hour without a band.
      if (!number || *number == 0) {
        Fail(e.line, "Band " + Quoted(e.key) + " ungültig (1 bis " + std::to_string(kMaxBands) + ")");
      } else if (bands_.count(*number)) {
        Fail(e.line, "Band " + e.key + " doppelt");
      } else if (ToSlot(e, out_.rules.bandNames[size_t(*number)], true)) {
        bands_.insert(*number);
      }
    }
    if (bands_.empty()) Fail(s.line, "kein Band");
  }

  std::optional<int> DayTypeRef(int line, string_view word) {
    // The name is tried before the number, so a day type named "3" is found by that text even if
    // another has the number 3. A number must have been declared in [Tagesarten] to count.
    auto byName = dayTypeByName_.find(string(word));
    if (byName != dayTypeByName_.end()) return byName->second;
    std::optional<int> number = Number(word, kMaxDayTypes - 1);
    if (number && dayTypes_.count(*number)) return number;
    Fail(line, "unbekannte Tagesart " + Quoted(word));
    return std::nullopt;
  }

  // "alle" or names and numbers of day types, separated by commas: a bit set.
  std::optional<uint16_t> DayTypeSet(int line, string_view list) {
    // One bit per day type, and with 16 types at most they fit 16 bits: types 0, 1 and 5 give 1 +
    // 2 + 32 = 35. "alle" sets the declared types only, not all 16 bits. One unknown word makes
    // the whole list fail.
    uint16_t set = 0;
    if (list == "alle") {
      for (int t : dayTypes_) set |= uint16_t(1u << t);
      return set;
    }
    for (string_view word : Split(list, ',')) {
      std::optional<int> t = DayTypeRef(line, word);
      if (!t) return std::nullopt;
      set |= uint16_t(1u << *t);
    }
    return set;
  }

  std::optional<uint8_t> BandRef(int line, string_view word) {
    std::optional<int> number = Number(word, kMaxBands);
    if (number && bands_.count(*number)) return uint8_t(*number);
    Fail(line, "Band " + Quoted(word) + " nicht unter [Bänder]");
    return std::nullopt;
  }

  // "8:00": a full hour from 0 to 24.
  std::optional<int> Hour(int line, string_view word, bool midnightAsEnd) {
    // The part from the colon on must have three characters, so "8:00" and "08:00" pass and "8:0"
    // does not. `shape` is tested first in the condition below, because it ensures that both
    // numbers are there before they are used. 24:00 passes only where the caller takes it as an
    // end. Minutes other than 0 get their own message, as the time itself is valid.
    size_t colon = word.find(':');
    std::optional<int> hour = Number(word.substr(0, colon), 99);
    std::optional<int> minute = colon == string_view::npos ? std::nullopt : Number(word.substr(colon + 1), 99);
    bool shape = hour && minute && word.size() - colon == 3 && colon >= 1 && colon <= 2;
    if (!shape || *hour > 24 || *minute > 59 || (*hour == 24 && (*minute != 0 || !midnightAsEnd))) {
      Fail(line, "Uhrzeit " + string(word) + " ungültig");
      return std::nullopt;
    }
    if (*minute != 0) {
      Fail(line, "Uhrzeit " + string(word) + ": Tarife wechseln nur zur vollen Stunde");
      return std::nullopt;
    }
    return hour;
  }

  // ---- the calendar ----

  void ReadCalendar(const Section& s) {
    // Requires that the last rule is "sonst", so that no date is left without a day type. Holidays
    // may stand before, between or after the rules, since they are only collected here.
    const Entry* last = nullptr;
    for (const Entry& e : s.entries) {
      if (e.key == "Feiertage") {
        ReadHolidays(e);
      } else if (e.key == "Regel") {
        // lastIsElse_ still tells about the rule before this one, as ReadDayRule updates it
        // afterwards. The test must therefore come first.
        if (lastIsElse_) Fail(e.line, "Regel nach " + Quoted("sonst") + " gilt nie");
        ReadDayRule(e);
        last = &e;
      } else {
        Unknown(e);
      }
    }
    if (last == nullptr) return Fail(s.line, "keine Regel");
    if (!lastIsElse_) Fail(last->line, "die letzte Regel muss " + Quoted("sonst") + " sein");
  }

  void ReadHolidays(const Entry& e) {
    string spaced = SpacedCommas(e.value);
    for (string_view item : Words(spaced)) {
      if (Starts(item, "Ostern")) {
        string_view rest = item.substr(6);
        // What follows "Ostern" is a sign and a number: "+39" gives 39, "-2" gives -2, and nothing
        // gives 0, the Sunday itself. The number is read without its first character, and the next
        // line tests that this was a sign. A faulty item is told and the others in the line are
        // still taken.
        std::optional<int> days = rest.empty() ? 0 : Number(rest.substr(1), 366);
        if (days && (rest.empty() || rest[0] == '+' || rest[0] == '-')) {
          out_.rules.easterHolidays.push_back(!rest.empty() && rest[0] == '-' ? -*days : *days);
          continue;
        }
      } else if (std::optional<MonthDay> date = DayOfYear(item)) {
        out_.rules.fixedHolidays.push_back(*date);
        continue;
      }
      Fail(e.line, "Feiertag " + Quoted(item) + " ungültig");
    }
  }

  // "Sa,So", "Mo-Fr": bit 0 Sunday .. bit 6 Saturday.
  std::optional<uint8_t> Weekdays(string_view word) {
    uint8_t set = 0;
    for (string_view item : Split(word, ',')) {
      size_t dash = item.find('-');
      int from = WeekdayIndex(item.substr(0, dash));
      int to = dash == string_view::npos ? from : WeekdayIndex(item.substr(dash + 1));
      if (from < 0 || to < 0) return std::nullopt;
      // Walks forward and wraps after Saturday, so "Sa-Mo" sets bits 6, 0 and 1, which is 64 + 1 +
      // 2 = 67. The end is tested after the bit is set: a single day, where from equals to, sets
      // one bit and stops.
      for (int d = from;; d = (d + 1) % 7) {
        set |= uint8_t(1u << d);
        if (d == to) break;
      }
    }
    return set;
  }

  std::optional<std::vector<std::pair<MonthDay, MonthDay>>> Dates(string_view word) {
    std::vector<std::pair<MonthDay, MonthDay>> ranges;
    for (string_view item : Split(word, ',')) {
      // Each item is a day or a range of two days. An end before the start is not refused here:
      // "24.12.-6.1." is stored as 408 and 38.
      size_t dash = item.find('-');
      std::optional<MonthDay> from = DayOfYear(item.substr(0, dash));
      std::optional<MonthDay> to = dash == string_view::npos ? from : DayOfYear(item.substr(dash + 1));
      if (!from || !to) return std::nullopt;
      ranges.push_back({*from, *to});
    }
    return ranges;
  }

  // Splits the line at the arrow into conditions and a day type and goes on after most faults, so
  // that several can be told at once. `ok` gathers whether the rule can be used.
  void ReadDayRule(const Entry& e) {
    size_t arrow = e.value.find("->");
    if (arrow == string::npos) return Fail(e.line, "Regel ohne " + Quoted("->"));
    DayRule rule;
    std::optional<int> dayType = DayTypeRef(e.line, Trim(string_view(e.value).substr(arrow + 2)));
    bool ok = dayType.has_value(), isElse = false;
    // 0 is "sonst", 1 holiday, 2 weekdays, 3 dates. A kind may come once, since DayRule has one
    // field for each and a second would overwrite the first. Several days or ranges go into one
    // word with commas instead.
    std::set<int> kinds;
    string conditions = JoinCommas(string_view(e.value).substr(0, arrow));
    std::vector<string_view> words = Words(conditions);
    if (words.empty()) {
      Fail(e.line, "Regel ohne Bedingung: " + Quoted("sonst") + " für jeden Tag");
      ok = false;
    }
    for (string_view word : words) {
      int kind = word == "sonst" ? 0 : word == "Feiertag" ? 1 : IsWeekdayWord(word) ? 2 : 3;
      if (!kinds.insert(kind).second) {
        Fail(e.line, "Bedingung " + Quoted(word) + " doppelt");
        ok = false;
        continue;
      }
      if (kind == 0) {
        isElse = true;
      } else if (kind == 1) {
        rule.holiday = true;
      } else if (kind == 2) {
        std::optional<uint8_t> days = Weekdays(word);
        if (days) rule.weekdays = *days;
        ok = ok && days;
        if (!days) Fail(e.line, "Wochentage " + Quoted(word) + " ungültig");
      } else {
        auto dates = Dates(word);
        if (dates) rule.dates = *dates;
        ok = ok && dates;
        if (!dates) Fail(e.line, "Bedingung " + Quoted(word) + " unbekannt");
      }
    }
    if (isElse && words.size() > 1) {
      Fail(e.line, Quoted("sonst") + " steht allein");
      ok = false;
    }
    // Set even when the rule has another fault, so that a "sonst" with an unknown day type is not
    // also told as missing.
    lastIsElse_ = isElse;
    // ok implies that the day type was found, which makes the access valid. A faulty rule is kept
    // with 0xFF, a number no day type can have; its fault is already in the list of problems.
    rule.dayType = ok ? uint8_t(*dayType) : 0xFF;
    out_.rules.calendar.push_back(rule);
  }

  // ---- plans ----

  struct PlanRule {
    int from, to;  // hours, end excluded
    // Bit sets of day types. With all bits set a condition that is left out matches whatever day
    // it is.
    uint16_t today = 0xFFFF, tomorrow = 0xFFFF;
    Step step;
  };

  // Reads a plan in one of two forms, a table by hour or a list of rules; mixing them, or giving
  // table options beside rules, is a fault. Options alone leave the plan empty. The bands the plan
  // can answer are noted as well, because the zones using it need a price for them.
  void ReadPlan(const Section& s) {
    Plan plan;
    std::vector<PlanRule> rules;
    std::set<string> seen;
    uint16_t covered = 0;
    bool tableLines = false, options = false, ruleLines = false, ruleFailed = false, tableFailed = false;
    for (const Entry& e : s.entries) {
      if (e.key == "Wechsel" || e.key == "ohne Wechsel") {
        options = true;
        if (Once(seen, e)) ReadPlanOption(e, plan);
      } else if (e.key == "Regel") {
        ruleLines = true;
        if (!ReadPlanRule(e, rules)) ruleFailed = true;
      } else {
        tableLines = true;
        if (!ReadTableLine(e, plan, covered)) tableFailed = true;
      }
    }
    // The index the plan will have once it is pushed at the end. It is registered and pushed even
    // when faulty, so that zones using it do not add an unknown plan to the faults.
    planIndex_[s.name] = int(out_.rules.plans.size());
    if (!ruleLines && !tableLines) {
      Fail(s.line, "Plan " + Quoted(s.name) + " ist leer");
    } else if (ruleLines) {
      if (tableLines || options) Fail(s.line, "Plan " + Quoted(s.name) + " mischt Regeln und Tabelle");
      plan.byRules = true;
      // After a refused rule the rest would show gaps that the file does not have, so coverage is
      // tested only when the whole list was read. The table form does the same with tableFailed.
      if (!ruleFailed) ResolveRules(s, rules, plan);
    } else if (!tableFailed) {
      for (int t : dayTypes_) {
        if (!(covered & (1u << t))) {
          Fail(s.line, "Plan " + Quoted(s.name) + ": Tagesart " + Quoted(DayTypeName(t)) + " fehlt");
        }
      }
    }
    std::set<int>& used = bandsOfPlan_[out_.rules.plans.size()];
    if (plan.byRules) {
      // The band after the change counts too: a zone must be able to charge it once the change
      // hour is reached.
      for (const PlanRule& r : rules) used.insert({r.step.band, r.step.nextBand});
    } else {
      for (int t : dayTypes_) used.insert(plan.bandByHour[size_t(t)].begin(), plan.bandByHour[size_t(t)].end());
    }
    used.erase(0);  // hours of a day type the plan left out
    out_.rules.plans.push_back(std::move(plan));
  }

  // Searches the map by value. That is slow but serves messages only.
  string DayTypeName(int t) const {
    for (const auto& [name, number] : dayTypeByName_) {
      if (number == t) return name;
    }
    return std::to_string(t);
  }

  void ReadPlanOption(const Entry& e, Plan& plan) {
    if (e.key == "Wechsel" && (e.value == "Band" || e.value == "Takt")) {
      plan.stopAtBandChange = e.value == "Band";
    } else if (e.key == "ohne Wechsel" && (e.value == "Mitternacht" || e.value == "23 Stunden")) {
      plan.noChangeIn23Hours = e.value == "23 Stunden";
    } else {
      Fail(e.line, Quoted(e.key) + ": " + Quoted(e.value) + " ungültig");
    }
  }

  // "Werktag, Feiertag = 0:00 4, 2:00 5, ..." : from each hour on the band given.
  bool ReadTableLine(const Entry& e, Plan& plan, uint16_t& covered) {
    std::optional<uint16_t> set = DayTypeSet(e.line, e.key);
    if (!set) return false;
    // A day type may stand in one line of the plan only; a second line would replace its hours
    // unnoticed.
    if (*set & covered) {
      Fail(e.line, "Tagesart doppelt im Plan");
      return false;
    }
    covered |= *set;
    std::array<uint8_t, 24> row{};
    int next = 0;
    for (string_view item : Split(e.value, ',')) {
      std::vector<string_view> words = Words(item);
      if (words.size() != 2) {
        Fail(e.line, "erwartet: Uhrzeit Band, Uhrzeit Band, ...");
        return false;
      }
      std::optional<int> hour = Hour(e.line, words[0], false);
      std::optional<uint8_t> band = BandRef(e.line, words[1]);
      if (!hour || !band) return false;
      // next is 0 for the first item only, so this forces the line to begin at 0:00, and no hour
      // is left without a band.
      if (next == 0 && *hour != 0) {
        Fail(e.line, "die erste Uhrzeit muss 0:00 sein");
        return false;
      }
      // next is one more than the hour before, so an equal or an earlier hour is refused. Times
      // must rise for the filling below to be right.
      if (*hour < next) {
        Fail(e.line, "Uhrzeit " + string(words[0]) + " nicht nach der vorigen");
        return false;
      }
      // Fills to the end of the day, and later items overwrite the tail: "0:00 4, 2:00 5" first
      // sets 24 hours to band 4, then hours 2 to 23 to band 5, which leaves 4 for hours 0 and 1.
      std::fill(row.begin() + *hour, row.end(), *band);
      next = *hour + 1;
    }
    for (int t = 0; t < kMaxDayTypes; ++t) {
      if (*set & (1u << t)) plan.bandByHour[size_t(t)] = row;
    }
    return true;
  }

  // "Regel = 19:00-24:00 heute Wochenende morgen Werktag -> 11 bis 8:00 dann 10"
  bool ReadPlanRule(const Entry& e, std::vector<PlanRule>& rules) {
    size_t arrow = e.value.find("->");
    if (arrow == string::npos) {
      Fail(e.line, "Regel ohne " + Quoted("->"));
      return false;
    }
    // Starts as a rule for the whole day and all day types; the conditions narrow it. "sonst"
    // changes nothing and so matches always, which makes a rule after it useless, since the first
    // match wins.
    PlanRule rule{0, 24, 0xFFFF, 0xFFFF, {}};
    string conditions = JoinCommas(string_view(e.value).substr(0, arrow));
    std::vector<string_view> words = Words(conditions);
    std::set<string_view> kinds;
    bool ok = !words.empty();
    if (words.empty()) Fail(e.line, "Regel ohne Bedingung: " + Quoted("sonst") + " für jede Stunde");
    for (size_t i = 0; i < words.size() && ok; ++i) {
      string_view word = words[i];
      // A word that is no keyword is taken for a range of hours; ReadHours tells if it is none.
      string_view kind = word == "heute" || word == "morgen" || word == "sonst" ? word : "Uhrzeit";
      if (!kinds.insert(kind).second) {
        Fail(e.line, "Bedingung " + Quoted(kind) + " doppelt");
        ok = false;
      } else if (kind == "heute" || kind == "morgen") {
        std::optional<uint16_t> set;
        if (i + 1 >= words.size()) {
          Fail(e.line, Quoted(kind) + " ohne Tagesart");
        } else {
          // Takes the day types from the following word and moves past it, so the loop does not
          // read them as a condition. JoinCommas has made a list with commas into one word.
          set = DayTypeSet(e.line, words[++i]);
        }
        if (set) (kind == "heute" ? rule.today : rule.tomorrow) = *set;
        ok = set.has_value();
      } else if (kind == "sonst") {
        ok = words.size() == 1;
        if (!ok) Fail(e.line, Quoted("sonst") + " steht allein");
      } else {
        ok = ReadHours(e.line, word, rule);
      }
    }
    // Read even when a condition failed, so that faults on both sides of the arrow are told
    // together.
    if (!ReadStep(e.line, Trim(string_view(e.value).substr(arrow + 2)), rule.step)) ok = false;
    if (ok) rules.push_back(rule);
    return ok;
  }

  bool ReadHours(int line, string_view word, PlanRule& rule) {
    size_t dash = word.find('-');
    if (dash == string_view::npos) {
      Fail(line, "Bedingung " + Quoted(word) + " unbekannt");
      return false;
    }
    // The end is read only after a good start, and only the end may be 24:00. "19:00-24:00" gives
    // hours 19 to 23, the end being excluded. A range cannot pass midnight: "22:00-6:00" is
    // refused and has to be written as 22:00-24:00 and 0:00-6:00 in two rules.
    std::optional<int> from = Hour(line, word.substr(0, dash), false);
    std::optional<int> to = from ? Hour(line, word.substr(dash + 1), true) : std::nullopt;
    if (!from || !to) return false;
    if (*to <= *from) {
      Fail(line, "Zeitraum " + string(word) + " ist leer");
      return false;
    }
    rule.from = *from;
    rule.to = *to;
    return true;
  }

  // "11 bis 8:00 dann 10"
  bool ReadStep(int line, string_view text, Step& step) {
    std::vector<string_view> words = Words(text);
    if (words.size() != 5 || words[1] != "bis" || words[3] != "dann") {
      Fail(line, "erwartet nach " + Quoted("->") + ": Band bis Uhrzeit dann Band");
      return false;
    }
    // The three values are read before the result is tested, so that an unknown band does not hide
    // a faulty hour.
    std::optional<uint8_t> band = BandRef(line, words[0]);
    std::optional<int> hour = Hour(line, words[2], true);
    std::optional<uint8_t> next = BandRef(line, words[4]);
    if (!band || !hour || !next) return false;
    step = {*band, uint8_t(*hour), *next};
    return true;
  }

  // Works the rules out in advance into a table of 24 * 16 * 16 = 6144 steps, so that an answer
  // needs one access. The place of hour 19, today type 1, tomorrow type 0 is (19 * 16 + 1) * 16 +
  // 0 = 4880. Places of undeclared day types keep an empty step with band 0.
  void ResolveRules(const Section& s, const std::vector<PlanRule>& rules, Plan& plan) {
    plan.steps.assign(size_t(24) * kMaxDayTypes * kMaxDayTypes, Step{});
    for (int hour = 0; hour < 24; ++hour) {
      for (int t0 : dayTypes_) {
        for (int t1 : dayTypes_) {
          // The first rule in file order wins, so special rules must stand before general ones.
          auto match = std::find_if(rules.begin(), rules.end(), [&](const PlanRule& r) {
            return hour >= r.from && hour < r.to && (r.today & (1u << t0)) && (r.tomorrow & (1u << t1));
          });
          if (match == rules.end()) {
            // Returns at the first gap, as one missing rule could otherwise be told for hundreds
            // of combinations. Each pair of declared day types must be covered, even one that the
            // calendar never puts side by side.
            return Fail(s.line, "Plan " + Quoted(s.name) + ": keine Regel für " + std::to_string(hour) +
                                    ":00 Uhr, heute " + DayTypeName(t0) + ", morgen " + DayTypeName(t1));
          }
          plan.steps[(size_t(hour) * kMaxDayTypes + size_t(t0)) * kMaxDayTypes + size_t(t1)] = match->step;
        }
      }
    }
  }

  // ---- groups and zones ----

  void ReadGroup(const Section& s) {
    // Kept for the message about a group without zones, which is found only after the zones have
    // been read.
    groupLines_[size_t(s.group)] = s.line;
    bool named = false;
    for (const Entry& e : s.entries) {
      if (e.key != "Name") {
        Unknown(e);
      } else if (named) {
        Fail(e.line, Quoted(e.key) + " doppelt");
      } else {
        // Set before the text is checked, so that a faulty name is not also told as missing.
        named = true;
        ToSlot(e, out_.rules.groups[size_t(s.group)].name, true);
      }
    }
    if (!named) Fail(s.line, Quoted("Name") + " fehlt");
  }

  // A unit length: seconds to hundredths, or a billing step of a price per minute.
  struct Length {
    // Stays 0 when a step is given. Which of the two is set decides in ResolveUnit whether the
    // band counts in units or by a price per minute.
    int32_t hundredths = 0;
    std::optional<BillingStep> step;
  };

  // A value for every band, or band by band ("0,10" or "1:0,10 2:0,05").
  template <typename T>
  struct ByBand {
    std::optional<T> all;
    std::map<int, T> bands;
    // A value for the band itself comes first, then the one for all bands, then null. The pointer
    // leads into this object and must not be kept beyond it.
    const T* For(int band) const {
      auto it = bands.find(band);
      return it != bands.end() ? &it->second : all ? &*all : nullptr;
    }
  };

  // Used both for the keys of one zone and, as defaults_, for those of [Bibliothek], where only
  // the `all` values are filled. Lengths and prices stay apart until the whole section is read,
  // because how a price counts depends on the Takt line, which may come after it.
  struct ZoneValues {
    ByBand<Length> length;
    ByBand<uint16_t> unitPrice, connectionPrice;
    ByBand<int64_t> minutePrice;
    int minutePriceLine = 0;
    bool minutePriceFailed = false;  // told already: no band of it is missing
    // What a bill states beyond the price per minute and the step; amounts in ten-thousandths.
    ByBand<int64_t> callPrice, laterPrice, minimum, cap, rounding;
    ByBand<int32_t> freeSeconds;
    int laterFromMinute = 0;
    std::map<string, int> lines;  // of these keys and Verbindungspreis, for their faults
    int Line(const string& key) const {
      // A key without a line gives 0, which a message shows as a fault of the file as a whole.
      auto it = lines.find(key);
      return it == lines.end() ? 0 : it->second;
    }
  };

  // Reads "value" or "band:value band:value ...", each value by `read`; false after a fault.
  template <typename T, typename Read>
  bool ReadByBand(const Entry& e, ByBand<T>& out, const char* expected, Read read) {
    // Faults are told inside and by `read`, so success is judged by whether the list of problems
    // has grown.
    size_t before = out_.problems.size();
    std::vector<string_view> words = Words(e.value);
    if (words.empty()) Fail(e.line, Quoted(e.key) + ": Wert fehlt");
    for (string_view word : words) {
      size_t colon = word.find(':');
      if (colon == string_view::npos) {
        // A plain value must stand alone: "0,10" is taken for all bands, "0,10 2:0,05" is refused.
        // `read` gets the same text twice here, and value and whole word otherwise, which lets it
        // tell the two forms apart.
        if (out.all || words.size() > 1) {
          Fail(e.line, e.key + " " + Quoted(word) + ": erwartet " + expected);
        } else if (std::optional<T> value = read(word, word)) {
          out.all = *value;
        }
        continue;
      }
      std::optional<uint8_t> band = BandRef(e.line, word.substr(0, colon));
      if (!band) continue;
      std::optional<T> value = read(word.substr(colon + 1), word);
      if (!value) continue;
      if (!out.bands.emplace(*band, *value).second) {
        Fail(e.line, e.key + " für Band " + std::to_string(*band) + " doppelt");
      }
    }
    return out_.problems.size() == before;
  }

  static constexpr const char* kLengthForms = "Band:Sekunden, Band:Sekunden/Sekunden oder Sekunden/Sekunden wie 60/1";

  bool ReadZoneLengths(const Entry& e, ByBand<Length>& out) {
    return ReadByBand(e, out, kLengthForms, [&](string_view value, string_view word) -> std::optional<Length> {
      // The step form is tried first, since a text with a slash is no number of seconds. It may
      // stand with or without a band.
      if (std::optional<BillingStep> step = StepOf(value)) return Length{0, *step};
      // Equal texts mean that no band was written. Seconds need one: "1:12" gives band 1 a length
      // of 1200 hundredths, while "12" alone is refused.
      if (word == value) {
        Fail(e.line, "Takt " + Quoted(word) + ": erwartet " + kLengthForms);
        return std::nullopt;
      }
      // An unreadable length becomes 0 and so falls under the same test and message as one shorter
      // than a second, which is 100 hundredths.
      int length = Hundredths(value).value_or(0);
      if (length >= 100) return Length{length, std::nullopt};
      Fail(e.line, "Takt " + Quoted(word) + " ungültig (1 bis 655,35 Sekunden, oder Sekunden/Sekunden wie 60/1)");
      return std::nullopt;
    });
  }

  // ---- the keys of a bill ----

  std::optional<int64_t> BillAmount(const Entry& e, string_view value) {
    std::optional<int64_t> amount = TenThousandths(value);
    if (!amount) {
      Fail(e.line,
           e.key + " " + Quoted(value) + " ungültig: erwartet 0 bis 655,35 mit höchstens vier Nachkommastellen");
    }
    return amount;
  }

  std::optional<int64_t> CapAmount(const Entry& e, string_view value) {
    std::optional<int64_t> amount = BillAmount(e, value);
    // In BillRule a cap of 0 means that there is none, so a written 0 would lift the limit instead
    // of setting it. Smaller amounts than one hundredth are refused with it.
    if (amount && *amount < 100) {
      Fail(e.line, "Höchstpreis " + Quoted(value) + " zu klein: mindestens 0,01, oder die Zeile weglassen");
      return std::nullopt;
    }
    return amount;
  }

  std::optional<int32_t> FreeSeconds(const Entry& e, string_view value) {
    std::optional<int> seconds = Number(value, 3600);
    if (!seconds) Fail(e.line, "frei " + Quoted(value) + " ungültig: erwartet Sekunden von 0 bis 3600");
    return seconds;
  }

  // "0,01" up to the cent, "0,10" up to ten hundredths, "keine" to the nearest hundredth.
  std::optional<int64_t> RoundingOf(const Entry& e, string_view value) {
    // The result is the grid in ten-thousandths: "0,01" gives 100, "0,10" gives 1000, and "keine"
    // gives 0, which BillRule takes as rounding to the nearest hundredth. An unreadable text
    // equals neither number and reaches the message.
    if (value == "keine") return 0;
    std::optional<int64_t> grid = TenThousandths(value);
    if (grid == 100 || grid == 1000) return grid;
    Fail(e.line, "Rundung " + Quoted(value) + " ungültig: erwartet 0,01, 0,10 oder keine");
    return std::nullopt;
  }

  template <typename T, typename Read>
  void ReadBillValue(const Entry& e, ByBand<T>& out, bool library, const char* expected, Read read) {
    // In a zone the value may be split by band. In [Bibliothek] the whole text goes to `read`, so
    // a form with bands such as "1:0,05" is refused there as no amount.
    if (!library) {
      ReadByBand(e, out, expected, [&](string_view value, string_view) { return read(e, value); });
    } else if (std::optional<T> value = read(e, e.value)) {
      out.all = *value;
    }
  }

  // The keys a bill states beyond the price per minute and the step; false for any other key.
  // [Bibliothek] gives one value for every zone that does not give its own.
  bool ReadBillKey(const Entry& e, ZoneValues& v, bool library) {
    // True says that the key belongs here, not that its value was good; a fault in the value has
    // been told by then. The line is noted in either case, for faults that show only when the zone
    // is resolved.
    constexpr const char* kAmounts = "Band:Betrag, oder ein Betrag für alle Bänder";
    auto amount = [this](const Entry& entry, string_view value) { return BillAmount(entry, value); };
    if (e.key == "Preis je Anruf") {
      ReadBillValue(e, v.callPrice, library, kAmounts, amount);
    } else if (e.key == "Mindestpreis") {
      ReadBillValue(e, v.minimum, library, kAmounts, amount);
    } else if (e.key == "Höchstpreis") {
      ReadBillValue(e, v.cap, library, kAmounts,
                    [this](const Entry& entry, string_view value) { return CapAmount(entry, value); });
    } else if (e.key == "frei") {
      ReadBillValue(e, v.freeSeconds, library, "Band:Sekunden, oder Sekunden für alle Bänder",
                    [this](const Entry& entry, string_view value) { return FreeSeconds(entry, value); });
    } else if (e.key == "Rundung") {
      ReadBillValue(e, v.rounding, library, "Band:Rundung, oder eine Rundung für alle Bänder",
                    [this](const Entry& entry, string_view value) { return RoundingOf(entry, value); });
    } else if (Starts(e.key, "Minutenpreis ab")) {
      ReadLaterPrice(e, v, library);
    } else {
      return false;
    }
    v.lines[e.key] = e.line;
    return true;
  }

  // "Minutenpreis ab 10 = 0,05": the steps that begin after the first 10 minutes of billed time.
  void ReadLaterPrice(const Entry& e, ZoneValues& v, bool library) {
    // "Minutenpreis ab" has 15 characters, and what follows is the minute: "Minutenpreis ab 10"
    // gives 10.
    std::optional<int> minute = Number(Trim(string_view(e.key).substr(15)), 999);
    if (!minute || *minute < 1) {
      return Fail(e.line, Quoted(e.key) + " ungültig: erwartet die Minute von 1 bis 999, wie „Minutenpreis ab 10“");
    }
    // 0 means that none was given yet, which works because minute 0 is refused above. Keys with
    // different minutes are different texts, so Once does not catch a second one.
    if (v.laterFromMinute != 0) return Fail(e.line, "nur ein „Minutenpreis ab“ je Abschnitt");
    v.laterFromMinute = *minute;
    // Noted under the key without its number, since RefuseBillKeys looks it up by that name and
    // does not know the minute.
    v.lines["Minutenpreis ab"] = e.line;
    ReadBillValue(e, v.laterPrice, library, "Band:Minutenpreis, oder ein Minutenpreis für alle Bänder",
                  [this](const Entry& entry, string_view value) { return MinutePrice(entry.line, value); });
  }

  // Collects the keys first and resolves them band by band at the end, so the order of the lines
  // in the section does not matter. Amounts with a currency are caught before the other price
  // readers, as in [Bibliothek]. ReadBillKey again does its work within the condition.
  void ReadZone(const Section& s) {
    Zone zone;
    zone.plan = -1;
    ZoneValues values;
    std::set<string> seen;
    const Entry* lengths = nullptr;
    bool lengthsFailed = false;
    string name;  // as written, for [Rufnummern]
    for (const Entry& e : s.entries) {
      if (!Once(seen, e)) continue;
      if (e.key == "Name") {
        name = e.value;
        ToSlot(e, zone.name, true);
      } else if (e.key == "Plan") {
        auto plan = planIndex_.find(e.value);
        if (plan == planIndex_.end()) Fail(e.line, "Plan " + Quoted(e.value) + " unbekannt");
        zone.plan = plan == planIndex_.end() ? -1 : plan->second;
      } else if (e.key == "Takt") {
        // Kept so that a band missing from the Takt line is told at that line; a zone relying on
        // the default has none, and its header line is used.
        lengths = &e;
        lengthsFailed = !ReadZoneLengths(e, values.length);
      } else if (IsPriceKey(e.key) && CurrencyWritten(e)) {
        if (e.key == "Minutenpreis") values.minutePriceFailed = true;
      } else if (ReadBillKey(e, values, false)) {
      } else if (e.key == "Einheitspreis" || e.key == "Verbindungspreis") {
        bool unit = e.key == "Einheitspreis";
        values.lines[e.key] = e.line;
        ReadByBand(e, unit ? values.unitPrice : values.connectionPrice, "Band:Betrag, oder ein Betrag für alle Bänder",
                   [&](string_view value, string_view) { return Money(e.line, value, unit); });
      } else if (e.key == "Minutenpreis") {
        values.minutePriceLine = e.line;
        values.minutePriceFailed =
            !ReadByBand(e, values.minutePrice, "Band:Minutenpreis, oder ein Minutenpreis für alle Bänder",
                        [&](string_view value, string_view) { return MinutePrice(e.line, value); });
      } else {
        Unknown(e);
      }
    }
    for (const char* key : {"Name", "Plan"}) {
      if (!seen.count(key)) Fail(s.line, Quoted(key) + " fehlt");
    }
    if (!lengths && !defaults_.length.all) Fail(s.line, Quoted("Takt") + " fehlt");
    // A faulty Takt line has been reported; its missing bands would only repeat that.
    if (zone.plan >= 0 && (lengths || defaults_.length.all) && !lengthsFailed) {
      // Only bands the plan can answer are resolved. Others keep a length of 0, which Unit defines
      // as no unit in this band.
      for (int band : bandsOfPlan_[size_t(zone.plan)]) {
        ResolveUnit(s, zone, name, values, band, lengths ? lengths->line : s.line);
      }
    }
    // The code is the group in the high byte and the position in the low one: group 2, zone 3
    // gives 2 * 256 + 3 = 515. This runs before the zone is pushed, hence the + 1.
    zoneNames_.emplace_back(name, s.group << 8 | int(out_.rules.groups[size_t(s.group)].zones.size() + 1));
    // Pushed even after faults, so that the zones behind it keep the codes that follow from their
    // place in the file.
    out_.rules.groups[size_t(s.group)].zones.push_back(zone);
  }

  template <typename T>
  const T* ZoneOrLibrary(const ByBand<T>& zone, const ByBand<T>& library, int band) {
    // The fallback inside the zone comes first: its value for the band, then its value for all
    // bands, and only then the library's.
    const T* value = zone.For(band);
    return value ? value : library.For(band);
  }

  void ResolveUnit(const Section& s, Zone& zone, const string& name, const ZoneValues& values, int band,
                   int lengthLine) {
    // Brings together what the zone and the library say about one band. A length in seconds gives
    // a unit as written. A billing step gives a price per minute, from which both the units for
    // older programs and the bill are derived.
    Unit& unit = zone.units[size_t(band)];
    const Length* length = ZoneOrLibrary(values.length, defaults_.length, band);
    if (!length) return Fail(lengthLine, "Takt für Band " + std::to_string(band) + " fehlt");
    const uint16_t* connection = ZoneOrLibrary(values.connectionPrice, defaults_.connectionPrice, band);
    unit.connectionPrice = connection ? *connection : 0;
    if (!length->step) {
      // Asks the zone alone: a default Minutenpreis in [Bibliothek] does not clash with a zone
      // that counts in seconds. The test for Einheitspreis further down is made the same way.
      if (values.minutePrice.For(band)) {
        Fail(values.minutePriceLine, "Minutenpreis braucht einen Takt wie 60/1 oder 60/60, nicht in Sekunden");
      }
      RefuseBillKeys(values, band);
      const uint16_t* price = ZoneOrLibrary(values.unitPrice, defaults_.unitPrice, band);
      unit.length = length->hundredths;
      unit.unitPrice = price ? *price : 0;
      return;
    }
    if (values.unitPrice.For(band)) {
      Fail(lengthLine, "Takt " + std::to_string(length->step->first) + "/" + std::to_string(length->step->next) +
                           " gilt mit Minutenpreis; Einheitspreis nur mit Takt in Sekunden");
    }
    const int64_t* perMinute = ZoneOrLibrary(values.minutePrice, defaults_.minutePrice, band);
    // The faulty price line has been told, so a missing price would only be its consequence.
    if (!perMinute && (values.minutePriceFailed || defaults_.minutePriceFailed)) return;
    if (!perMinute) return Fail(lengthLine, "Minutenpreis für Band " + std::to_string(band) + " fehlt");
    // For 0,029 a minute at 60/1 the call gets 290 and step 1. One second costs less than half a
    // hundredth, so the price becomes 1 hundredth and the unit 600000 / 290, rounded to 2069
    // hundredths: 0,01 for 20,69 s.
    std::optional<UnitConversion> units = UnitsForMinutePrice(*perMinute, *length->step);
    if (units) {
      Report(s, name, band, *perMinute, *length->step, *units);
    } else {
      // More than a unit carries: the bill is exact, the units only come near it for older programs.
      units = ClosestUnitsForMinutePrice(*perMinute);
      ReportClosest(s, name, band, *perMinute, *length->step, *units);
    }
    unit.length = units->unitLength;
    unit.unitPrice = units->unitPrice;
    // Must follow the assignment of connectionPrice above, which it replaces with one derived from
    // the price per call.
    ResolveBill(values, band, *perMinute, *length->step, unit);
  }

  // The keys of a bill in a zone that counts in units.
  void RefuseBillKeys(const ZoneValues& values, int band) {
    // Looks at the zone's own keys only. Defaults from [Bibliothek] may stand beside zones that
    // count in units and are simply not used there. Called for each band, but Fail tells the same
    // fault once.
    auto refuse = [&](bool given, const char* key) {
      if (given) Fail(values.Line(key), string(key) + " gilt nur mit Minutenpreis und einem Takt wie 60/1");
    };
    refuse(values.callPrice.For(band), "Preis je Anruf");
    refuse(values.freeSeconds.For(band), "frei");
    refuse(values.laterPrice.For(band), "Minutenpreis ab");
    refuse(values.minimum.For(band), "Mindestpreis");
    refuse(values.cap.For(band), "Höchstpreis");
    refuse(values.rounding.For(band), "Rundung");
  }

  // The price per call from Preis je Anruf or Verbindungspreis, of the zone or else of the library;
  // one place giving both is a fault.
  int64_t CallPrice(const ZoneValues& values, int band) {
    // The zone is asked for both keys before the library is, so a Verbindungspreis in the zone
    // wins over a Preis je Anruf in [Bibliothek]. The clash is a fault only when both come from
    // the same place.
    for (const ZoneValues* v : std::array<const ZoneValues*, 2>{&values, &defaults_}) {
      const int64_t* perCall = v->callPrice.For(band);
      const uint16_t* connection = v->connectionPrice.For(band);
      if (perCall && connection) {
        Fail(v->Line("Preis je Anruf"), "Preis je Anruf und Verbindungspreis: nur eines von beiden angeben");
      }
      if (perCall) return *perCall;
      // From hundredths to ten-thousandths: 0,09 was read as 9 and becomes 900.
      if (connection) return int64_t{*connection} * 100;
    }
    return 0;
  }

  template <typename T>
  T ValueOr(const ByBand<T>& zone, const ByBand<T>& library, int band, T otherwise) {
    const T* value = ZoneOrLibrary(zone, library, band);
    return value ? *value : otherwise;
  }

  void ResolveBill(const ZoneValues& values, int band, int64_t perMinute, BillingStep step, Unit& unit) {
    BillRule& bill = unit.bill;
    // Tells the answering side that this band has a bill of its own. It stays false for bands that
    // count in units.
    bill.present = true;
    bill.firstStep = step.first;
    bill.nextStep = step.next;
    bill.minutePrice = perMinute;
    // The bill keeps the exact amount, and the units get a rounded one: 0,004 is 40
    // ten-thousandths, (40 + 50) / 100 gives 0, and the clamp lifts it to 1 hundredth. 0,015 gives
    // (150 + 50) / 100 = 2.
    bill.callPrice = CallPrice(values, band);
    // Older programs charge the price per call in whole hundredths: the nearest, and never 0 for a price.
    unit.connectionPrice =
        bill.callPrice == 0 ? 0 : uint16_t(std::clamp<int64_t>((bill.callPrice + 50) / 100, 1, kHighestUnitPrice));
    bill.freeSeconds = ValueOr(values.freeSeconds, defaults_.freeSeconds, band, 0);
    bill.minimum = ValueOr(values.minimum, defaults_.minimum, band, int64_t{0});
    bill.cap = ValueOr(values.cap, defaults_.cap, band, int64_t{0});
    bill.rounding = ValueOr(values.rounding, defaults_.rounding, band, int64_t{100});
    // Price and minute must come from the same place. Taking them one by one could join the zone's
    // price with the library's minute.
    const ZoneValues& later = values.laterPrice.For(band) ? values : defaults_;
    if (const int64_t* price = later.laterPrice.For(band)) {
      bill.laterMinutePrice = *price;
      bill.laterFromMinute = later.laterFromMinute;
    }
    // A cap of 0 means none and is left out of the comparison. The two amounts may come from
    // different places, so the fault is told where the cap was written.
    if (bill.cap > 0 && bill.minimum > bill.cap) {
      const int line = values.cap.For(band) ? values.Line("Höchstpreis") : defaults_.Line("Höchstpreis");
      Fail(line,
           "Höchstpreis " + Decimal(bill.cap, 4, 2) + " kleiner als der Mindestpreis " + Decimal(bill.minimum, 4, 2));
    }
  }

  void ReportClosest(const Section& s, const string& name, int band, int64_t perMinute, BillingStep step,
                     const UnitConversion& units) {
    // Counted as approximated and noted at the line of the zone's header. The cost of a step in
    // the text is a plain integer division: 600,00 a minute at 120/120 is 6000000 * 120 / 60 =
    // 12000000, shown as "1200,00".
    MinutePriceReport& report = out_.minutePrices;
    ++report.approximated;
    report.largestError = std::max(report.largestError, units.errorPerMinute);
    report.notes.push_back({s.line, "Zone " + Quoted(name) + ", Band " + std::to_string(band) + ": Minutenpreis " +
                                        Decimal(perMinute, 4, 2) + " im Takt " + StepText(step) + " ergibt " +
                                        Decimal(perMinute * step.next / 60, 4, 2) + " je Takt, mehr als " +
                                        Decimal(kHighestUnitPrice, 2, 2) + " je Einheit: für ältere Programme " +
                                        Decimal(units.unitPrice, 2, 2) + " je " + Decimal(units.unitLength, 2, 0) +
                                        " s, die Rechnung gilt genau"});
  }

  static string StepText(BillingStep step) { return std::to_string(step.first) + "/" + std::to_string(step.next); }

  void Report(const Section& s, const string& name, int band, int64_t perMinute, BillingStep step,
              const UnitConversion& units) {
    MinutePriceReport& report = out_.minutePrices;
    report.largestError = std::max(report.largestError, units.errorPerMinute);
    // An exact conversion is only counted; the others get a note for the checker. These notes are
    // no problems and do not keep the rules from answering.
    if (units.exact) {
      ++report.exact;
      return;
    }
    ++report.approximated;
    string text = "Zone " + Quoted(name) + ", Band " + std::to_string(band) + ": " + Decimal(perMinute, 4, 2) +
                  " je Minute im Takt " + StepText(step) + " wird " + Decimal(units.unitPrice, 2, 2) + " je " +
                  Decimal(units.unitLength, 2, 0) + " s, ";
    // The price can be right although the conversion is not exact: 0,60 a minute at 60/1 gives
    // 0,01 for 1 s with an error of 0, but the units do not know the longer first step. The note
    // then says that the price is exact and adds the remark about the first 60 s.
    text += units.errorPerMinute == 0
                ? "Minutenpreis genau"
                : "genähert: höchstens " + ErrorPerMinuteText(units.errorPerMinute) + " je Minute daneben";
    if (step.first > step.next) text += "; die ersten " + std::to_string(step.first) + " s zählen wie die übrigen";
    report.notes.push_back({s.line, text});
  }

  // Every zone's name and code, for [Rufnummern].
  std::vector<std::pair<string, int>> zoneNames_;

  // ---- dialled numbers ----

  static bool AllDigits(string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  }

  // A zone by its code (515) or by its name, which must then be the name of one zone only.
  std::optional<uint16_t> ZoneRef(const Entry& e) {
    // Digits are read as a code and never as a name, so a zone whose name consists of digits can
    // be reached by its code only.
    if (AllDigits(e.value)) {
      std::optional<int> code = Number(e.value, 0xFFFF);
      for (const auto& [name, zoneCode] : zoneNames_) {
        if (code && zoneCode == *code) return uint16_t(*code);
      }
      Fail(e.line, "Zone " + Quoted(e.value) + " gibt es nicht");
      return std::nullopt;
    }
    std::optional<uint16_t> found;
    for (const auto& [name, zoneCode] : zoneNames_) {
      // Names are compared as written in the file, before the conversion to Windows-1252. The
      // search goes on after a hit in order to find a second zone of that name.
      if (name != e.value) continue;
      if (found) {
        Fail(e.line, "Zone " + Quoted(e.value) + " mehrdeutig: Zonennummer angeben");
        return std::nullopt;
      }
      found = uint16_t(zoneCode);
    }
    if (!found) Fail(e.line, "Zone " + Quoted(e.value) + " gibt es nicht");
    return found;
  }

  bool DigitsValue(const Entry& e, string& out, bool national) {
    // AllDigits refuses an empty text, so the first character exists when it is looked at. After a
    // fault the field in the plan stays empty.
    if (!AllDigits(e.value) || e.value.size() > 12 || (national && e.value[0] != '0')) {
      Fail(e.line, Quoted(e.key) + ": " + Quoted(e.value) + " ungültig: erwartet Ziffern" +
                       (national ? " mit der 0 vorn wie 030" : " wie 49"));
      return false;
    }
    out = e.value;
    return true;
  }

  void ReadNumbers(const Section& s) {
    NumberPlan& plan = out_.rules.numbers;
    plan.present = true;
    std::set<string> seen;
    std::vector<std::pair<const Entry*, uint16_t>> prefixes;  // a table of thousands: no set per line
    for (const Entry& e : s.entries) {
      // A key of up to 24 digits is a prefix; other keys, longer numbers included, are settings or
      // unknown.
      if (AllDigits(e.key) && e.key.size() <= 24) {
        if (std::optional<uint16_t> zone = ZoneRef(e)) prefixes.emplace_back(&e, *zone);
        continue;
      }
      if (!Once(seen, e)) continue;
      if (e.key == "Landesvorwahl") {
        DigitsValue(e, plan.countryCode, false);
      } else if (e.key == "Ortsvorwahl") {
        DigitsValue(e, plan.areaCode, true);
      } else if (e.key == "Ortsnetz") {
        if (std::optional<uint16_t> zone = ZoneRef(e)) plan.localZone = *zone;
      } else if (e.key == "Betreiberauswahl") {
        ReadCarrierCodes(e, plan);
      } else {
        Fail(e.line, "unbekannter Eintrag " + Quoted(e.key) +
                         ": erwartet Vorwahl = Zone, Landesvorwahl, Ortsvorwahl, Ortsnetz oder Betreiberauswahl");
      }
    }
    // Sorting brings equal prefixes together, so comparing neighbours finds doubles without a set.
    // It also gives NumberPlan the sorted list it promises. Being stable, it leaves equal keys in
    // file order, and the fault falls on the later line.
    std::stable_sort(prefixes.begin(), prefixes.end(),
                     [](const auto& a, const auto& b) { return a.first->key < b.first->key; });
    for (size_t i = 0; i < prefixes.size(); ++i) {
      const Entry& e = *prefixes[i].first;
      // Compared with the neighbour in the collected list and not with the last prefix taken over,
      // so a prefix written three times is told twice.
      if (i > 0 && prefixes[i - 1].first->key == e.key) {
        Fail(e.line, Quoted(e.key) + " doppelt");
        continue;
      }
      plan.prefixes.emplace_back(e.key, prefixes[i].second);
      plan.longestPrefix = std::max(plan.longestPrefix, e.key.size());
    }
  }

  // "0100xx 010xx": x stands for any digit.
  void ReadCarrierCodes(const Entry& e, NumberPlan& plan) {
    string spaced = SpacedCommas(e.value);
    for (string_view word : Words(spaced)) {
      // Words drops empty texts, so the first character is there. A code begins with 0, and x is
      // accepted from the second place on.
      bool shape = word.size() <= 12 && word[0] == '0' &&
                   std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == 'x'; });
      if (!shape) {
        Fail(e.line,
             "Betreiberauswahl " + Quoted(word) + " ungültig: erwartet Ziffern und x für jede Ziffer, wie 010xx");
        continue;
      }
      plan.carrierCodes.emplace_back(word);
    }
    // Longer patterns come first because a shorter one may match the same digits: a number
    // beginning 010012 fits both "0100xx" and "010xx". Patterns of the same length keep the order
    // of the file.
    std::stable_sort(plan.carrierCodes.begin(), plan.carrierCodes.end(),
                     [](const string& a, const string& b) { return a.size() > b.size(); });
  }

  // Both are negative so that they cannot be mistaken for an index into sections_. They differ in
  // what an entry gets: a fault before the first header, silence in an ignored section.
  static constexpr int kNone = -1, kIgnored = -2;

  Parsed out_;
  std::vector<Section> sections_;
  std::set<Kind> seenUnique_;
  // The index of the section that takes the entries, or one of the two marks above.
  int current_ = kNone;
  int groupCount_ = 0;
  // 0 for the main zones, then the number of the group last opened, or -1 after a group beyond the
  // limit.
  int zoneGroup_ = 0;
  // How many zones each group has so far, with the main zones at [0]; used while the headers are
  // read.
  std::array<int, kMaxGroups + 1> zonesInGroup_{};
  std::array<int, kMaxGroups + 1> groupLines_{};
  // The declared numbers. DayTypeRef and BandRef accept nothing outside them.
  std::set<int> dayTypes_, bands_;
  std::map<string, int> dayTypeByName_;
  std::map<string, int> planIndex_;
  // By the index of the plan, the bands it can answer; a zone with that plan must have a length
  // for each of them.
  std::map<size_t, std::set<int>> bandsOfPlan_;
  ZoneValues defaults_;  // of [Bibliothek]
  std::set<std::pair<int, string>> told_;
  bool lastIsElse_ = false;
};

}  // namespace

// A new Parser for each text, so nothing is carried over from one file to the next.
Parsed ParseRules(string_view text) { return Parser().Run(text); }

string ProblemText(const string& fileName, const Problem& problem) {
  if (problem.line == 0) return fileName + ": " + problem.reason;
  return fileName + ", Zeile " + std::to_string(problem.line) + ": " + problem.reason;
}

}  // namespace kl::kostar03
