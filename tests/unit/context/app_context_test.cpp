#include "context/app_context.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "context/builder_thread.hpp"
#include "context/embedded_assets.hpp"

namespace vexa {
namespace {

using shell::semver::Version;

const ContextSettings settings{"com.example.app", "cHVia2V5"};

const shell::AppContext& context() {
    static const shell::AppContext c = build_app_context(embedded_assets(), settings);
    return c;
}

std::vector<uint8_t> read_source_file(const char* relative) {
    std::ifstream in(std::string(VEXA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AppContext, Settings) {
    const shell::AppSettings& s = context().settings;
    EXPECT_EQ(s.product_name, "vexa");
    EXPECT_EQ(s.version, "0.1.10");
    EXPECT_EQ(s.identifier, "com.example.app");
    EXPECT_EQ(s.frontend_dist, "../ui");
    EXPECT_EQ(s.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                        "icons/128x128@2x.png", "icons/icon.icns",
                                                        "icons/icon.ico"}));
    for (const std::string& icon : s.bundle.icons)
        EXPECT_FALSE(read_source_file(icon.c_str()).empty()) << icon;
}

TEST(AppContext, PluginSettingsHoldExactlyTheTwoServices) {
    const shell::PluginSettings& p = context().settings.plugins;
    EXPECT_EQ(p.size(), 2u);
    EXPECT_EQ(p.at("deep-link"), nlohmann::json::parse(R"({"desktop":{"schemes":["vexa"]}})"));
    const nlohmann::json& updater = p.at("updater");
    EXPECT_EQ(updater.size(), 2u);
    ASSERT_TRUE(updater.contains("endpoints"));
    EXPECT_TRUE(updater["endpoints"].is_array() && updater["endpoints"].empty());
    EXPECT_EQ(updater["pubkey"], "cHVia2V5");
}

TEST(AppContext, Identity) {
    const shell::AppIdentity& id = context().identity;
    EXPECT_EQ(id.name, "vexa");
    EXPECT_EQ(id.authors, "vexa");
    EXPECT_EQ(id.description, "vexa desktop app");
    EXPECT_EQ(id.package_name, "vexa-desktop");
    EXPECT_EQ(id.version.major, 0u);
    EXPECT_EQ(id.version.minor, 1u);
    EXPECT_EQ(id.version.patch, 10u);
    EXPECT_EQ(id.version, *Version::parse("0.1.10"));
    for (const char* other : {"0.1.1", "0.1.10-rc.1", "0.1.10+build.5"})
        EXPECT_NE(id.version, *Version::parse(other)) << other;
    EXPECT_EQ(id.version.to_string(), "0.1.10");
}

TEST(AppContext, DefaultWindowIconPixels) {
    const shell::DefaultWindowIcon& icon = context().default_window_icon;
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto px = [&](int col, int row) {
        const uint8_t* p = &icon.rgba[static_cast<size_t>((row * 32 + col) * 4)];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(0, 0)[3], 0);
    EXPECT_EQ(px(31, 31)[3], 0);
    EXPECT_EQ(px(16, 5), (std::vector<int>{0x05, 0x96, 0x69, 255}));
    for (int col : {15, 16})
        for (int row : {15, 16}) EXPECT_EQ(px(col, row), (std::vector<int>{255, 255, 255, 255}));
    // Outside rows and columns 3..28 nothing is drawn; the rounded corner is partly covered.
    for (int i = 0; i < 32; ++i)
        for (int edge : {0, 1, 2, 29, 30, 31}) {
            EXPECT_EQ(px(i, edge)[3], 0);
            EXPECT_EQ(px(edge, i)[3], 0);
        }
    bool soft_corner = false;
    for (int col = 3; col < 9; ++col)
        for (int row = 3; row < 9; ++row)
            soft_corner |= px(col, row)[3] > 0 && px(col, row)[3] < 255;
    EXPECT_TRUE(soft_corner);
}

TEST(AppContext, AssetTableServesOnlyTheIndexPage) {
    const shell::AssetTable& assets = *context().assets;
    auto page = assets.get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), 251u);
    EXPECT_EQ(*page, read_source_file("ui/index.html"));
    for (const char* miss : {"index.html", "/", "/index.htm", "/INDEX.HTML", ""})
        EXPECT_FALSE(assets.get(miss)) << miss;
    auto list = assets.list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, "/index.html");
    EXPECT_LT(list[0].second.size(), 251u);  // stored compressed
    EXPECT_EQ(brotli_decode(list[0].second), page);
    EXPECT_TRUE(assets.csp_hashes("/index.html").empty());
    EXPECT_TRUE(assets.csp_hashes("/other.html").empty());
}

TEST(AppContext, BrotliDecodeRefusesDamagedData) {
    auto stored = context().assets->list().at(0).second;
    std::vector<uint8_t> cut(stored.begin(), stored.end() - 1);
    EXPECT_FALSE(brotli_decode(cut));
    std::vector<uint8_t> extra(stored.begin(), stored.end());
    extra.push_back(0);
    EXPECT_FALSE(brotli_decode(extra));
}

TEST(AppContext, PlaceholderPageShape) {
    const auto bytes = read_source_file("ui/index.html");
    const std::string page(bytes.begin(), bytes.end());
    ASSERT_EQ(page.size(), 251u);
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">\n  <head>\n"));
    EXPECT_TRUE(page.ends_with("  </body>\n</html>\n"));
    EXPECT_NE(page.find("    <meta charset=\"utf-8\">\n"), std::string::npos);
    EXPECT_NE(page.find("    <title>vexa</title>\n"), std::string::npos);
    EXPECT_NE(page.find("VEXA_APP_URL"), std::string::npos);
}

TEST(AppContext, BuiltOnTheContextThreadLikeInPlace) {
    shell::AppContext a = context_builder_thread(embedded_assets(), settings);
    const shell::AppContext& b = context();
    EXPECT_EQ(a.settings, b.settings);
    EXPECT_EQ(a.identity, b.identity);
    EXPECT_EQ(a.access.manifests, b.access.manifests);
    EXPECT_EQ(a.access.grants.allowed.size(), b.access.grants.allowed.size());
    EXPECT_EQ(a.default_window_icon.rgba.data(), b.default_window_icon.rgba.data());
    EXPECT_EQ(a.assets->get("/index.html"), b.assets->get("/index.html"));
}

TEST(AppContext, ThreadStartFailureMessage) {
    EXPECT_EQ(thread_start_failure(EAGAIN),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

}  // namespace
}  // namespace vexa
