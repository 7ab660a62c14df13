"""The glyph table of the two icon fonts "KivoraLine" and "KivoraFill".

Each row names the symbol drawn at a code point by its Material icon name.
Paired rows hold a line glyph and its filled twin; the fill font holds the
twins in line order from U+E900, skipping line-only rows, so a fill code
point follows from the order alone. Fill-only glyphs start at U+E95A.

The symbols are the names the client's code uses (make_icon_header.py turns
them into kivora_icons.h): one per glyph of each font, so a fill-only glyph
never shares the symbol of a twin.
"""

# (line code point, symbol, line glyph, fill glyph or None for line-only)
LINE = [
    (0xE900, "accessibility", "accessibility_new", "accessibility_new"),
    (0xE901, "usage", "bar_chart", "bar_chart"),
    (0xE902, "back", "arrow_back", "arrow_back"),
    (0xE903, "forward", "arrow_forward", "arrow_forward"),
    (0xE904, "menu", "menu", None),
    (0xE905, "notifications", "notifications_none", "notifications"),
    (0xE906, "mute", "notifications_paused", "notifications_paused"),
    (0xE907, "forum", "question_answer", "forum"),
    (0xE908, "note", "event_note", "event_note"),
    (0xE909, "calendar", "calendar_today", "event"),
    (0xE90A, "camera", "videocam", "videocam"),
    (0xE90B, "check", "check", "check_circle"),
    (0xE90C, "checkAll", "done_all", "done_all"),
    (0xE90D, "star", "star_border", "star"),
    (0xE90E, "chevronDown", "expand_more", "expand_more"),
    (0xE90F, "chevronRight", "chevron_right", "chevron_right"),
    (0xE910, "chevronUp", "expand_less", "expand_less"),
    (0xE911, "dot", "circle", "circle"),
    (0xE912, "clock", "schedule", "watch_later"),
    (0xE913, "home", "home", "home"),
    (0xE914, "copy", "content_copy", "content_copy"),
    (0xE915, "key", "vpn_key", "vpn_key"),
    (0xE916, "external", "open_in_new", "open_in_new"),
    (0xE917, "download", "download", "download"),
    (0xE918, "attach", "attach_file", "attach_file"),
    (0xE919, "report", "outlined_flag", None),
    (0xE91A, "emoji", "sentiment_satisfied", "emoji_emotions"),
    (0xE91B, "game", "sports_esports", "sports_esports"),
    (0xE91C, "collection", "style", "style"),
    (0xE91D, "sticker", "sticky_note_2", "sticky_note_2"),
    (0xE91E, "bolt", "bolt", "bolt"),
    (0xE91F, "globe", "language", "language"),
    (0xE920, "world", "public", "public"),
    (0xE921, "hash", "tag", "tag"),
    (0xE922, "headphones", "headphones", "headphones"),
    (0xE923, "headphonesOff", "headset_off", None),
    (0xE924, "family", "family_restroom", "family_restroom"),
    (0xE925, "learn", "school", "school"),
    (0xE926, "book", "menu_book", "menu_book"),
    (0xE927, "image", "image", "image"),
    (0xE928, "inbox", "inbox", "inbox"),
    (0xE929, "info", "info_outline", "info"),
    (0xE92A, "bookmark", "bookmark_border", "bookmark"),
    (0xE92B, "keyboard", "keyboard", "keyboard"),
    (0xE92C, "translate", "translate", "translate"),
    (0xE92D, "help", "help_outline", "help"),
    (0xE92E, "connections", "hub", "hub"),
    (0xE92F, "logout", "logout", "logout"),
    (0xE930, "mail", "mail_outline", "mail"),
    (0xE931, "megaphone", "campaign", "campaign"),
    (0xE932, "chat", "chat_bubble_outline", "chat_bubble"),
    (0xE933, "microphone", "mic_none", "mic"),
    (0xE934, "microphoneOff", "mic_off", "mic_off"),
    (0xE935, "divider", "horizontal_rule", "horizontal_rule"),
    (0xE936, "desktop", "desktop_windows", "desktop_windows"),
    (0xE937, "gif", "gif", "gif_box"),
    (0xE938, "screen", "screen_share", "screen_share"),
    (0xE939, "more", "more_horiz", "more_horiz"),
    (0xE93A, "moreVertical", "more_vert", "more_vert"),
    (0xE93B, "personRemove", "person_remove", "person_remove"),
    (0xE93C, "palette", "palette", "palette"),
    (0xE93D, "edit", "mode_edit_outline", "edit"),
    (0xE93E, "phone", "call", "call"),
    (0xE93F, "hangUp", "call_end", "call_end"),
    (0xE940, "pin", "push_pin", "push_pin"),
    (0xE941, "watch", "visibility", "visibility"),
    (0xE942, "hidden", "visibility_off", "visibility_off"),
    (0xE943, "add", "add", "add_circle"),
    (0xE944, "addCircle", "add_circle_outline", "add_circle"),
    (0xE945, "broadcast", "sensors", "sensors"),
    (0xE946, "tune", "tune", "tune"),
    (0xE947, "search", "search", "search"),
    (0xE948, "send", "send", "send"),
    (0xE949, "settings", "settings", "settings"),
    (0xE94A, "crown", "workspace_premium", "workspace_premium"),
    (0xE94B, "shield", "shield", "shield"),
    (0xE94C, "store", "storefront", "storefront"),
    (0xE94D, "signal", "signal_cellular_alt", "signal_cellular_alt"),
    (0xE94E, "library", "video_library", "video_library"),
    (0xE94F, "sparkle", "auto_awesome", "auto_awesome"),
    (0xE950, "maximise", "open_in_full", "open_in_full"),
    (0xE951, "trash", "delete_outline", "delete"),
    (0xE952, "block", "block", "block"),
    (0xE953, "person", "person_outline", "person"),
    (0xE954, "account", "manage_accounts", "manage_accounts"),
    (0xE955, "invite", "person_add_alt", "person_add"),
    (0xE956, "people", "people_outline", "people"),
    (0xE957, "videoCamera", "videocam", "videocam"),
    (0xE958, "speaker", "volume_up", "volume_up"),
    (0xE959, "close", "close", "close"),
    (0xE95A, "lock", "lock_outline", "lock"),
    (0xE95B, "refresh", "refresh", "refresh"),
    (0xE95C, "share", "share", "share"),
    # From here on line glyphs have no positional twin; a twin of the same
    # symbol among the fill-only glyphs is found by name.
    (0xE95D, "cameraOff", "videocam_off", None),
    (0xE95E, "clips", "movie", None),
    (0xE95F, "devices", "devices", None),
    (0xE960, "fullscreen", "fullscreen", None),
    (0xE961, "familyCentre", "family_restroom", None),
    (0xE962, "up", "arrow_upward", None),
    (0xE963, "fit", "fit_screen", None),
    (0xE964, "list", "format_list_bulleted", None),
    (0xE965, "mirror", "flip", None),
    (0xE966, "message", "chat", None),
    (0xE967, "picture", "image", None),
    (0xE968, "reward", "redeem", None),
    (0xE969, "party", "celebration", None),
    (0xE96A, "stop", "stop", None),
    (0xE96B, "soundOff", "volume_off", None),
    (0xE96C, "link", "link", None),
    (0xE96D, "scanQr", "qr_code_scanner", None),
    (0xE96E, "present", "screen_share", None),
    (0xE96F, "play", "play_arrow", None),
    (0xE970, "pause", "pause", None),
    (0xE971, "file", "description", None),
]

# (fill code point, symbol, fill glyph): glyphs only the fill font has.
FILL_ONLY = [
    (0xE95A, "bell", "notifications"),
    (0xE95B, "events", "event"),
    (0xE95C, "flipCamera", "cameraswitch"),
    (0xE95D, "cameraOff", "videocam_off"),
    (0xE95E, "clips", "movie"),
    (0xE95F, "devices", "devices"),
    (0xE960, "fullscreen", "fullscreen"),
    (0xE961, "familyCentre", "family_restroom"),
    (0xE962, "up", "arrow_upward"),
    (0xE963, "apps", "apps"),
    (0xE964, "list", "format_list_bulleted"),
    (0xE965, "privacy", "lock"),
    (0xE966, "message", "chat"),
    (0xE967, "missions", "flag"),
    (0xE968, "reward", "redeem"),
    (0xE969, "party", "celebration"),
    (0xE96A, "stop", "stop"),
    (0xE96B, "endCall", "call_end"),
    (0xE96C, "link", "link"),
    (0xE96D, "scanQr", "qr_code_scanner"),
    (0xE96E, "present", "screen_share"),
    (0xE96F, "picture", "image"),
    (0xE970, "guide", "explore"),
    (0xE971, "sound", "volume_up"),
    (0xE972, "speakerOff", "volume_off"),
    (0xE973, "shoppingBag", "shopping_bag"),
    (0xE974, "trophy", "emoji_events"),
    (0xE975, "performance", "speed"),
    (0xE976, "thought", "psychology"),
    (0xE977, "quality", "high_quality"),
    (0xE978, "appInfo", "info"),
]


def fill_glyphs():
    """Fill code point -> Material glyph name."""
    out = {}
    cp = 0xE900
    for line_cp, _sym, _line, fill in LINE:
        if line_cp >= 0xE95D:
            break
        if fill is None:
            continue
        out[cp] = fill
        cp += 1
    assert cp == 0xE95A, hex(cp)
    for fcp, _sym, name in FILL_ONLY:
        out[fcp] = name
    return out


def fill_symbols():
    """Fill code point -> symbol: a twin takes its line glyph's symbol."""
    out = {}
    cp = 0xE900
    for line_cp, sym, _line, fill in LINE:
        if line_cp >= 0xE95D:
            break
        if fill is None:
            continue
        out[cp] = sym
        cp += 1
    for fcp, sym, _name in FILL_ONLY:
        out[fcp] = sym
    return out


def fill_table():
    """Line code point -> fill code point of the same symbol."""
    table = {}
    cp = 0xE900
    by_name = {}
    for fcp, name in sorted(fill_glyphs().items()):
        by_name.setdefault(name, fcp)
    for line_cp, _sym, line, fill in LINE:
        if line_cp < 0xE95D:
            if fill is not None:
                table[line_cp] = cp
                cp += 1
        elif line in by_name:
            table[line_cp] = by_name[line]
    return table
