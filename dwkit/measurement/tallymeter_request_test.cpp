/*
 * Checks how a tracker turns its settings into a request address: host, path, cache buster, date,
 * account variables, link data, click map and screen size. Each part is tested through its own
 * method, and the last test runs buildRequestURL to prove their order in the whole address.
 * Virtual time and a fixed random source make the results exact, so expected strings can be
 * compared whole. Tests that walk a table of cases mostly build a fresh tracker for each row,
 * because settings stay on a tracker until they are unset.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "dwkit/measurement/tallymeter.h"
#include "dwkit/measurement/tallymeter_records.h"
#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::measurement {
namespace {

using rt::Value;

constexpr const char* DOMAIN = "collect.example.test";

// A tracker with an account and a deployment domain on a virtual-time runtime.
class TallymeterRequest : public ::testing::Test {
 protected:
  // The account is a list with an underscore in its first entry, so tests can tell the host, built
  // from "my-site", from the path, which carries the full list unchanged. The constant 0.5 fixes
  // the random part of the cache buster at 5000000000000.
  TallymeterRequest() {
    s.set("account", "my_site,other");
    s.set("defaultTrackingServerBase", DOMAIN);
    s.setRandomSource([] { return 0.5; });
  }
  // Must be declared before the tracker: members are built in order and destroyed in reverse, and
  // a tracker cannot be constructed without a current runtime.
  rt::testing::TestRuntime rt;
  Tallymeter s;
};

Value table(Value::Object members) {
  return Value(std::move(members));
}

// Sets the process's time zone for one test and restores the previous one.
class ScopedTimeZone {
 public:
  // When TZ is absent, m_previous stays empty, and the destructor takes that as the sign to remove
  // the variable again.
  explicit ScopedTimeZone(const char* tz) {
    if (const char* saved = std::getenv("TZ"))
      m_previous = saved;
    set(tz);
  }
  // Runs even when an assertion ends the test early, so a changed zone cannot leak into later
  // tests of the same process.
  ~ScopedTimeZone() {
    if (m_previous.empty()) {
      unsetenv("TZ");
      tzset();
    } else {
      set(m_previous.c_str());
    }
  }
  // May be called repeatedly: the value to restore was saved once, in the constructor. tzset has
  // to follow setenv so that the C library picks up the new zone.
  void set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::string m_previous;
};

TEST_F(TallymeterRequest, HostChoice) {
  struct Case {
    const char* label;
    Value::Object settings;
    std::string expected;
  };
  const std::string d = DOMAIN;
  // Without a tracking server the host is built as name, data centre, domain. The name is the
  // first account with underscores turned into hyphens, or the namespace taken unchanged. On the
  // default domain an absent dc gives 112 and D2 in either case gives 122, while d3 passes
  // through. Another domain gets "sc." in front, defaults to d1 and keeps d2 as it is. Naming the
  // default domain explicitly counts as the default.
  const Case cases[] = {
      {"derived from the first account", {}, "my-site.112." + d},
      {"dc D2 on the default base", {{"dc", "D2"}}, "my-site.122." + d},
      {"dc d3 stays", {{"dc", "d3"}}, "my-site.d3." + d},
      {"other base", {{"trackingServerBase", "other.test"}}, "my-site.d1.sc.other.test"},
      {"other base keeps d2",
       {{"trackingServerBase", "other.test"}, {"dc", "d2"}},
       "my-site.d2.sc.other.test"},
      {"base equal to the default", {{"trackingServerBase", DOMAIN}}, "my-site.112." + d},
      {"namespace", {{"visitorNamespace", "ns_x"}}, "ns_x.112." + d},
      {"tracking server",
       {{"trackingServer", "t.test"}, {"trackingServerSecure", "ts.test"}},
       "t.test"},
      {"secure server under ssl",
       {{"trackingServer", "t.test"}, {"trackingServerSecure", "ts.test"}, {"ssl", true}},
       "ts.test"},
      {"secure server alone is ignored",
       {{"trackingServerSecure", "ts.test"}, {"ssl", true}},
       "my-site.112." + d},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new runtime and tracker for each row keep one row's dc or ssl from deciding the next row's
    // host.
    rt::testing::TestRuntime local;
    Tallymeter t;
    t.set("account", "my_site,other");
    t.set("defaultTrackingServerBase", DOMAIN);
    for (const auto& [name, value] : c.settings)
      t.set(name, value);
    EXPECT_EQ(t.trackingServerHost(), c.expected);
  }
}

TEST_F(TallymeterRequest, UrlPathAndFrame) {
  // The path holds the whole account list, a platform code, the version with its query format
  // number, and the cache buster. The query is framed by AQB=1 and AQE=1 so that a truncated
  // address can be recognised by its missing end.
  EXPECT_EQ(s.requestURL("s25", "t=x"), std::string("http://my-site.112.") + DOMAIN +
                                            "/b/ss/my_site,other/0/TLM-3.4.4-QS3/s25" +
                                            "?AQB=1&ndh=1&t=x&AQE=1");
  // Together these two flags change the platform code from 0 to 5.0 and add a C after the format
  // number. With ssl on, both the scheme and the choice of server change.
  s.set("mobile", true);
  s.set("fromLoomset", true);
  s.set("ssl", true);
  s.set("trackingServer", "t.test");
  s.set("trackingServerSecure", "ts.test");
  EXPECT_EQ(s.requestURL("s25", "t=x"),
            "https://ts.test/b/ss/my_site,other/5.0/TLM-3.4.4-QS3C/s25?AQB=1&ndh=1&t=x&AQE=1");
  // The format number is read at each call and may be fractional; the C stays because the flags
  // above are still set.
  s.set("zorvaQSVersion", 2.5);
  EXPECT_NE(s.requestURL("s2", "t=x").find("/TLM-3.4.4-QS2.5C/"), std::string::npos);
}

TEST_F(TallymeterRequest, CacheBuster) {
  const std::int64_t start = rt::testing::VirtualLoop::DEFAULT_START_MS;  // digit 2
  struct Case {
    std::int64_t now;
    double random;
    std::string expected;
  };
  // After the "s" comes the count of three-hour periods modulo ten, then the random number scaled
  // by 10^13 and cut to an integer. The start is 163632 periods after the epoch, giving 2; one
  // period later gives 3, and eight later give 163640 and so 0. A random 0.00000000000012 scales
  // to 1.2 and is written as 1, without leading zeros.
  const Case cases[] = {
      {start, 0.5, "s25000000000000"},
      {start, 0.0, "s20"},
      {start, 0.9999999999999999, "s29999999999999"},
      {start, 0.00000000000012, "s21"},
      {start + 10800000, 0.5, "s35000000000000"},
      {start + 8 * 10800000, 0.25, "s02500000000000"},
      {start, 1.0, "s20"},  // a source outside [0, 1) cannot widen the number
      {start, -0.5, "s20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The source is replaced for each row on the same tracker; the init-capture copies the number,
    // so the callable does not refer to the loop variable.
    s.setRandomSource([r = c.random] { return r; });
    EXPECT_EQ(s.cacheBuster(c.now), c.expected);
  }
  // The tracker's own generator gives 1 to 13 digits after the three-hour digit.
  s.setRandomSource(nullptr);
  // The built-in generator is not predictable here, so several draws are checked for shape only:
  // "s2" plus 1 to 13 digits makes 3 to 15 characters.
  for (int i = 0; i < 20; ++i) {
    std::string buster = s.cacheBuster(start);
    ASSERT_GE(buster.size(), 3u);
    EXPECT_LE(buster.size(), 15u);
    EXPECT_EQ(buster.substr(0, 2), "s2");
  }
}

TEST(TallymeterDateTime, LocalTimeWithOffset) {
  struct Case {
    const char* tz;
    std::int64_t later;
    std::string expected;
  };
  // The fields are day, zero-based month, year, time, weekday counted from Sunday as 0, and the
  // offset in minutes, positive west of Greenwich. Adding 3723000 ms gives 1:2:3 without padding.
  // EST5 moves the start back five hours, which also changes day, month, year and weekday:
  // 31/11/2025 19:0:0, weekday 3, offset 300.
  const Case cases[] = {
      {"UTC0", 0, "t=1/0/2026%200%3A0%3A0%204%200"},
      {"UTC0", 3723000, "t=1/0/2026%201%3A2%3A3%204%200"},
      {"CET-1", 0, "t=1/0/2026%201%3A0%3A0%204%20-60"},
      {"EST5", 0, "t=31/11/2025%2019%3A0%3A0%203%20300"},
  };
  // One guard spans all rows; the loop only changes the zone through it, and the zone from before
  // the test returns at the end.
  ScopedTimeZone zone("UTC0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    zone.set(c.tz);
    EXPECT_EQ(Tallymeter::dateTimePair(rt::testing::VirtualLoop::DEFAULT_START_MS + c.later),
              c.expected);
  }
}

TEST(TallymeterEscaping, ApeAndEpa) {
  struct Case {
    Value value;
    std::string ape;
  };
  // Characters up to U+00FF become %XX and higher ones %uXXXX, while @*_-./ stay. The plus sign is
  // escaped too, since epa reads a bare plus as a blank; this also affects numbers, as 1e21 prints
  // with a plus. Values that count as unset, such as 0 and false, give empty text rather than "0"
  // or "false".
  const Case cases[] = {
      {Value("a b+c"), "a%20b%2Bc"},
      {Value("ü/€"), "%FC/%u20AC"},
      {Value("@*_-./"), "@*_-./"},
      {Value(12), "12"},
      {Value(9.5), "9.5"},
      {Value(1e21), "1e%2B21"},
      {Value(true), "true"},
      {Value(false), ""},
      {Value(0), ""},
      {Value(""), ""},
      {Value(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ape);
    EXPECT_EQ(Tallymeter::ape(c.value), c.ape);
  }
  // A plus is turned into a blank before the percent codes are decoded. In the other order the
  // plus that comes from %2B would be lost as well.
  EXPECT_EQ(Tallymeter::epa(Value("a+b%20c%2B")), "a b c+");
  EXPECT_EQ(Tallymeter::epa(Value("%u20AC")), "€");
  EXPECT_EQ(Tallymeter::epa(Value()), "");
  // A full round trip: the blanks travel as %20 and the real plus as %2B, so both come back
  // unchanged.
  EXPECT_EQ(Tallymeter::epa(Tallymeter::ape(Value("x + y/ü"))), "x + y/ü");
}

TEST_F(TallymeterRequest, EachAccountVariableUnderItsKey) {
  struct Case {
    const char* name;
    Value value;
    std::string pair;
  };
  // Numbered families share a short letter: prop1 is c1, eVar75 is v75, hier2 is h2 and list3 is
  // l3, while campaign takes the free slot v0. Values are escaped except for the pe group, which
  // is appended as it stands, so "x y&z" keeps its blank and ampersand.
  const Case cases[] = {
      {"timestamp", Value(1700000000), "&ts=1700000000"},
      {"dynamicVariablePrefix", Value("D="), "&D=D%3D"},
      {"visitorID", Value("v1"), "&vid=v1"},
      {"vmk", Value("k"), "&vmt=k"},
      {"visitorMigrationKey", Value("k2"), "&vmt=k2"},
      {"visitorMigrationServer", Value("m.test"), "&vmf=m.test"},
      {"visitorMigrationServerSecure", Value("ms.test"), "&vmf=ms.test"},
      {"charSet", Value("UTF-8"), "&ce=UTF-8"},
      {"visitorNamespace", Value("ns"), "&ns=ns"},
      {"cookieDomainPeriods", Value(3), "&cdp=3"},
      {"cookieLifetime", Value("session"), "&cl=session"},
      {"pageName", Value("Home Page"), "&pageName=Home%20Page"},
      {"pageURL", Value("http://a.test/?q=1"), "&g=http%3A//a.test/%3Fq%3D1"},
      {"referrer", Value("r"), "&r=r"},
      {"currencyCode", Value("EUR"), "&cc=EUR"},
      {"lightProfileID", Value("p"), "&mtp=p"},
      {"retrieveLightProfiles", Value("a,b"), "&mtsr=a%2Cb"},
      {"deleteLightProfiles", Value("c"), "&mtsd=c"},
      {"purchaseID", Value("o1"), "&purchaseID=o1"},
      {"variableProvider", Value("vp"), "&vvp=vp"},
      {"channel", Value("ch1"), "&ch=ch1"},
      {"server", Value("srv"), "&server=srv"},
      {"pageType", Value("errorPage"), "&pageType=errorPage"},
      {"transactionID", Value("x1"), "&xact=x1"},
      {"campaign", Value("cmp"), "&v0=cmp"},
      {"state", Value("CA"), "&state=CA"},
      {"zip", Value("94000"), "&zip=94000"},
      {"events", Value("event1"), "&events=event1"},
      {"products", Value("c;n;1;2"), "&products=c%3Bn%3B1%3B2"},
      {"qjx", Value("q"), "&qjx=q"},
      {"prop1", Value("a+b"), "&c1=a%2Bb"},
      {"eVar75", Value("e"), "&v75=e"},
      {"hier2", Value("h/i"), "&h2=h/i"},
      {"list3", Value("l"), "&l3=l"},
      {"pe", Value("lnk_o"), "&pe=lnk_o"},
      {"pev1", Value("a b"), "&pev1=a b"},
      {"pev3", Value("x y&z"), "&pev3=x y&z"},
      {"events2", Value("e2"), "&events=e2%2C%2C"},  // empty lists are set and still add a part
      {"eventList", Value::array(), ""},
      {"productList", Value::array(), ""},
      {"lightStoreForSeconds", Value(60), ""},  // only on light calls
      {"lightIncrementBy", Value(2), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::testing::TestRuntime local;
    // This tracker has no account or domain, as the query does not need them. Comparing the whole
    // string also proves that no constructor default, such as the timestamp of 0, adds a pair of
    // its own.
    Tallymeter t;
    t.set(c.name, c.value);
    EXPECT_EQ(t.queryStringAccountVariables(), c.pair);
  }
}

TEST_F(TallymeterRequest, QueryFollowsListOrder) {
  // Assigned out of order on purpose: the output follows the account variable list, where prop and
  // eVar alternate, so c1, v1 and c2 come in that order.
  s.set("prop2", "b");
  s.set("pageName", "p");
  s.set("eVar1", "v");
  s.set("prop1", "a");
  s.set("list1", "l");
  EXPECT_EQ(s.queryStringAccountVariables(), "&pageName=p&c1=a&v1=v&c2=b&l1=l");
}

// Both settings share the key vmf, so one at most may be written. The ssl flag decides when both
// are set; when only the secure server is set, it is used even without ssl.
TEST_F(TallymeterRequest, MigrationServerChoice) {
  s.set("visitorMigrationServer", "m.test");
  s.set("visitorMigrationServerSecure", "ms.test");
  EXPECT_EQ(s.queryStringAccountVariables(), "&vmf=m.test");
  s.set("ssl", true);
  EXPECT_EQ(s.queryStringAccountVariables(), "&vmf=ms.test");
  s.unset("visitorMigrationServer");
  s.set("ssl", false);
  EXPECT_EQ(s.queryStringAccountVariables(), "&vmf=ms.test");
}

TEST_F(TallymeterRequest, HierIsCutTo255Characters) {
  s.set("hier1", std::string(300, 'h'));
  EXPECT_EQ(s.queryStringAccountVariables(), "&h1=" + std::string(255, 'h'));
  // Characters, not bytes: 300 two-byte characters keep 255 of them.
  std::string wide;
  for (int i = 0; i < 300; ++i)
    wide += "é";
  // The cut comes before escaping, so 255 characters grow to 765 bytes of "%E9" and no escape is
  // split.
  s.set("hier1", wide);
  std::string expected = "&h1=";
  for (int i = 0; i < 255; ++i)
    expected += "%E9";
  EXPECT_EQ(s.queryStringAccountVariables(), expected);
}

TEST_F(TallymeterRequest, EventsMergeRecordsAndFilter) {
  // The events parameter gathers three sources in order: the events text, the names in eventList,
  // and the names inside the products' own events. Values are left out there, so event3 appears
  // without its 4, but the product string keeps event9=1.
  Value events = Value::array();
  events.push("purchase");
  events.push(TallymeterEvent("event3", 4).toValue());
  Value products = Value::array();
  products.push(TallymeterProduct("c", "n", 1, 9.99, {TallymeterEvent("event9", 1)}).toValue());
  s.set("eventList", events);
  s.set("productList", products);
  EXPECT_EQ(s.queryStringAccountVariables(),
            "&events=purchase%2Cevent3%2Cevent9&products=c%3Bn%3B1%3B9.99%3Bevent9%3D1");

  // The plain texts come first and the records are appended after a comma; neither replaces the
  // other.
  s.set("events", "scOpen");
  s.set("products", "a;b");
  EXPECT_EQ(s.queryStringAccountVariables(),
            "&events=scOpen%2Cpurchase%2Cevent3%2Cevent9"
            "&products=a%3Bb%2Cc%3Bn%3B1%3B9.99%3Bevent9%3D1");
}

TEST_F(TallymeterRequest, LinkCallsFilterVariablesAndEvents) {
  // Setting linkType marks the call as a link call, which brings the two linkTrack filters into
  // play. The type itself adds no pair here, since queryStringLinkTracking writes that part.
  s.set("linkType", "o");
  s.set("linkTrackEvents", "purchase");
  s.set("events", "purchase,event1=2");
  s.set("prop1", "a");
  s.set("pageName", "p");
  // No variable filter: every variable passes, the events filter keeps purchase.
  EXPECT_EQ(s.queryStringAccountVariables(), "&pageName=p&events=purchase&c1=a");

  // Now prop1 is dropped because it is not listed. The pageName is on the required list and
  // passes, and events passes without being listed because an event filter is set.
  s.set("linkTrackVars", "prop2");
  s.set("prop2", "b");
  // Both filters: required names, the listed ones and events pass.
  EXPECT_EQ(s.queryStringAccountVariables(), "&pageName=p&events=purchase&c2=b");

  // An entry is matched by its name before "=" or ":", but kept whole: event1 lets event1=2
  // through, and scAdd lets scAdd:ser1 through.
  s.set("linkTrackEvents", "event1,scAdd");
  s.set("events", "purchase,event1=2,scAdd:ser1,other");
  EXPECT_EQ(s.queryStringAccountVariables(), "&pageName=p&events=event1%3D2%2CscAdd%3Aser1&c2=b");

  // The word "none" counts as no event filter, so events is no longer added to the permitted names
  // and the listed variables alone decide. That removes the whole events pair.
  s.set("linkTrackEvents", "none");
  EXPECT_EQ(s.queryStringAccountVariables(), "&pageName=p&c2=b");
}

TEST_F(TallymeterRequest, ModuleFiltersReplaceLinkFilters) {
  s.set("pe", "media");
  s.set("linkTrackVars", "prop1");
  s.set("prop1", "a");
  s.set("eVar2", "b");
  // The media module the tracker made takes its filters through an override table.
  Value settings = table({{"Media", table({{"trackVars", "eVar2"}, {"trackEvents", "event5"}})}});
  s.variableOverridesApply(settings);
  // With pe naming the module, its lists are used: eVar2 and event5 pass, while prop1 is left out
  // although linkTrackVars names it.
  s.set("events", "event5,event6");
  EXPECT_EQ(s.queryStringAccountVariables(), "&events=event5&v2=b&pe=media");
}

TEST_F(TallymeterRequest, LightCallsUseTheLightLists) {
  // A set profile switches to the shorter light list, so pageName and events are skipped. The two
  // numeric settings, which add nothing on an ordinary call, now appear as mtss and mti.
  s.set("lightProfileID", "prof");
  s.set("lightStoreForSeconds", 60);
  s.set("lightIncrementBy", 2);
  s.set("prop1", "a");
  s.set("pageName", "p");  // not a light variable
  s.set("events", "e1");   // neither
  s.set("eVar3", "c");
  EXPECT_EQ(s.queryStringAccountVariables(), "&mtp=prof&mtss=60&mti=2&c1=a&v3=c");
  // The filter narrows the variables only; the profile and its settings are required names and
  // stay.
  s.set("lightTrackVars", "eVar3");
  EXPECT_EQ(s.queryStringAccountVariables(), "&mtp=prof&mtss=60&mti=2&v3=c");
}

TEST_F(TallymeterRequest, ContextDataGroups) {
  // Dots in a key become nested groups, each opened by "&name." and closed by "&.name". Keys with
  // the same first part share one group, so a.media.name and a.contentType both sit inside a
  // single "a".
  s.set("contextData", table({{"a.media.name", "x"}, {"a.contentType", "video"}, {"foo", "bar"}}));
  EXPECT_EQ(s.queryStringAccountVariables(),
            "&c.&a.&media.&name=x&.media&contentType=video&.a&foo=bar&.c");

  // False and 0 count as unset and are left out. A key that starts with a dot has no group name
  // before it and is written literally as ".lead".
  s.set("contextData",
        table({{"flag", true}, {"off", false}, {"zero", 0}, {".lead", "y"}, {"n", 2.5}}));
  EXPECT_EQ(s.queryStringAccountVariables(), "&c.&flag=true&.lead=y&n=2.5&.c");

  // An empty table is set by the truth test, yet it must not produce an empty "c." group.
  s.set("contextData", Value::object());
  EXPECT_EQ(s.queryStringAccountVariables(), "");
}

TEST_F(TallymeterRequest, GroupsFollowTheVariableFilter) {
  s.set("linkType", "o");
  // Members are selected by their full dotted path, so a.b passes while a.c is dropped from the
  // same group.
  s.set("linkTrackVars", "contextData.a.b,contextData.k");
  s.set("contextData", table({{"a.b", "1"}, {"a.c", "2"}, {"k", "3"}, {"m", "4"}}));
  EXPECT_EQ(s.queryStringAccountVariables(), "&c.&a.&b=1&.a&k=3&.c");
}

TEST_F(TallymeterRequest, LightDataGroupUsesShortKeys) {
  // Inside this group variable names are shortened and hier values cut to 255 characters, as in
  // the main query. The names directly under a top-level contextData are shortened too, giving c6,
  // but under x.contextData prop7 keeps its name. Unknown names pass unchanged.
  s.set("retrieveLightData", table({{"prop5", "p"},
                                    {"hier1", std::string(300, 'h')},
                                    {"channel", "c"},
                                    {"other", "o"},
                                    {"contextData.prop6", "q"},
                                    {"x.contextData.prop7", "r"}}));
  EXPECT_EQ(s.queryStringAccountVariables(), "");  // needs retrieveLightProfiles
  s.set("retrieveLightProfiles", "prof");
  EXPECT_EQ(s.queryStringAccountVariables(),
            "&mtsr=prof&mts.&c5=p&h1=" + std::string(255, 'h') +
                "&ch=c&other=o&contextData.&c6=q&.contextData&x.&contextData.&prop7=r"
                "&.contextData&.x&.mts");
}

TEST_F(TallymeterRequest, LinkTracking) {
  struct Case {
    const char* label;
    Value::Object settings;
    std::string expected;
  };
  // The type is lower-cased; d and e are kept and everything else becomes o. At least an address
  // or a name is needed, otherwise nothing is written. The address loses its query string unless
  // linkLeaveQueryString is set. It may also come from the link object, where an empty url is
  // passed over and URL wins over HREF, or from a quoted href in rich text, matched in either
  // letter case.
  const Case cases[] = {
      {"no type", {{"linkURL", "http://a.test/"}}, ""},
      {"type without address or name", {{"linkType", "d"}}, ""},
      {"download",
       {{"linkType", "D"}, {"linkURL", "http://a.test/f.zip"}},
       "&pe=lnk_d&pev1=http%3A//a.test/f.zip"},
      {"other type", {{"linkType", "X"}, {"linkName", "n m"}}, "&pe=lnk_o&pev2=n%20m"},
      {"query cut",
       {{"linkType", "e"}, {"linkURL", "http://a.test/p?q=1"}},
       "&pe=lnk_e&pev1=http%3A//a.test/p"},
      {"query kept",
       {{"linkType", "e"}, {"linkURL", "http://a.test/p?q=1"}, {"linkLeaveQueryString", true}},
       "&pe=lnk_e&pev1=http%3A//a.test/p%3Fq%3D1"},
      {"link object url",
       {{"linkType", "o"}, {"linkObject", table({{"href", "h.test"}})}},
       "&pe=lnk_o&pev1=h.test"},
      {"link object order",
       {{"linkType", "o"}, {"linkObject", table({{"HREF", "H"}, {"url", ""}, {"URL", "U"}})}},
       "&pe=lnk_o&pev1=U"},
      {"rich text href",
       {{"linkType", "o"},
        {"linkObject", table({{"htmlText", "<A HREF='http://r.test/x'>go</A>"}})}},
       "&pe=lnk_o&pev1=http%3A//r.test/x"},
      {"rich text unquoted",
       {{"linkType", "o"}, {"linkObject", table({{"htmlText", "<a href=x>go</a>"}})}},
       ""},
      {"rich text too short",
       {{"linkType", "o"}, {"linkObject", table({{"htmlText", "<a href=\"x\">go</a>"}})}},
       ""},
      {"rich text unterminated",
       {{"linkType", "o"}, {"linkObject", table({{"htmlText", "<a href=\"abc"}})}},
       "&pe=lnk_o&pev1=abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    rt::testing::TestRuntime local;
    Tallymeter t;
    for (const auto& [name, value] : c.settings)
      t.set(name, value);
    EXPECT_EQ(t.queryStringLinkTracking(), c.expected);
  }
}

// Needs trackClickMap, an object id, and a page name or address. A page taken from its name is
// marked with pidt=1, while the fallback to pageURL has no such mark. The object id is cut, here
// from 120 to 100 characters.
TEST_F(TallymeterRequest, ClickMap) {
  s.set("objectID", "button");
  s.set("pageName", "Home");
  EXPECT_EQ(s.queryStringClickMap(), "");  // trackClickMap unset
  s.set("trackClickMap", true);
  EXPECT_EQ(s.queryStringClickMap(), "&pid=Home&pidt=1&oid=button&oidt=1&ot=ZORVA");
  s.set("pageName", "");
  s.set("pageURL", "http://a.test/");
  s.set("objectID", std::string(120, 'o'));
  EXPECT_EQ(s.queryStringClickMap(),
            "&pid=http%3A//a.test/&oid=" + std::string(100, 'o') + "&oidt=1&ot=ZORVA");
  s.unset("objectID");
  EXPECT_EQ(s.queryStringClickMap(), "");
}

TEST_F(TallymeterRequest, ScreenSize) {
  EXPECT_EQ(s.queryStringTechnology(), "");
  // One missing dimension suppresses the pair, so a size such as "1080x0" is never reported.
  rt.device().setScreenSize(1080, 0);
  EXPECT_EQ(s.queryStringTechnology(), "");
  rt.device().setScreenSize(1080, 1920);
  EXPECT_EQ(s.queryStringTechnology(), "&s=1080x1920");
}

TEST_F(TallymeterRequest, BuildsTheWholeUrlAtTheLoopTime) {
  // The date pair uses local time, so the zone has to be fixed before an exact address can be
  // expected.
  ScopedTimeZone zone("UTC0");
  rt.device().setScreenSize(720, 1280);
  s.set("pageName", "Home");
  s.set("prop1", "x");
  s.set("linkType", "o");
  s.set("linkName", "Save");
  // The virtual clock still stands at its start, which gives the digit 2 and the date 1/0/2026.
  // After the date come the account variables, the link data and the screen size. No linkTrack
  // filter is set, so pageName and prop1 pass although this is a link call.
  EXPECT_EQ(s.buildRequestURL(),
            std::string("http://my-site.112.") + DOMAIN +
                "/b/ss/my_site,other/0/TLM-3.4.4-QS3/s25000000000000?AQB=1&ndh=1&"
                "t=1/0/2026%200%3A0%3A0%204%200&pageName=Home&c1=x&pe=lnk_o&pev2=Save"
                "&s=720x1280&AQE=1");
}

}  // namespace
}  // namespace dw::measurement
