#!/usr/bin/env python3
"""Writes resources/translations/language_{zh_CN,en,zh_TW}.ts from the key table and the files' own messages.

Each key of the table is placed in the context of the class that shows it (BY_PREFIX; a key shown by several classes
is listed in ALSO_IN), or, when no prefix names one, in the context the files already hold it under. Messages the
files hold that the table does not make are kept as they are, so keys added by hand survive a run; a second run
changes nothing. Run it after the table or the contexts change; the .ts files are the sources lrelease compiles.
"""
import csv
import os
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLE = os.path.join(ROOT, "tests", "fixtures", "orvelpro", "translation-keys.tsv")

# Keys of the windows that stand in until the real pages land.
EXTRA = [
    ("LoginWindow", "login_window_title", "OrvelPro 登录", "OrvelPro Sign In", "OrvelPro 登錄"),
    ("LoginWindow", "login_text_status_placeholder", "欢迎使用，请登录", "Welcome, please sign in", "歡迎使用，請登錄"),
    ("MainWindow", "main_window_title", "OrvelPro", "OrvelPro", "OrvelPro"),
    ("MainWindow", "main_text_status_placeholder", "欢迎使用", "Welcome", "歡迎使用"),
]

BY_PREFIX = [
    ("text_shared_by", "TreeDeviceItemWidget"), ("toast_device_recording", "TreeReviewDeviceItemWidget"),
    ("toast_sure_delete_group", "TopLevelItemWidget"),
    ("btn_datepicker_", "CalenderWidget"), ("datepicker_text_", "CalenderWidget"), ("placeholder_sun", "CalenderWidget"),
    ("btn_text_get_code", "CheckCodeLineEdit"), ("btn_text_tooltip_clear_content", "SearchLineEdit"),
    ("btn_text_tooltip_search_content", "SearchLineEdit"), ("btn_text_tooltip_", "PwdLineEditFrame"),
    ("columns_event_type_", "SdkManager"), ("form_item_value_select_all_activities", "AlarmEventManager"),
    ("init_text_stranger", "AlarmEventManager"), ("init_text_new_camera", "DeviceInfo"),
    ("text_device_name_smart_x", "DeviceInfo"), ("form_item_value_select_default_grouping", "GroupManager"),
    ("placeholder_enter_group_name", "GroupManager"), ("validate_toast_failed_add_group_up", "GroupManager"),
    ("validate_toast_group_name_", "GroupManager"), ("status_text_", "PlayMask"), ("text_no_", "PlayMask"),
    ("text_tip_4G_flow_use", "PlayMask"), ("word_text_please_select_file", "PlayMask"),
    ("text_intercom", "TalkingWidget"), ("article_title_qr_code_request_failed", "QrLoginNetUtils"),
    ("toast_network_failed", "QrLoginNetUtils"), ("toast_has_bound", "SdkManager"),
    ("toast_verification_code_wrong", "SdkManager"), ("validate_text_account_", "SdkManager"),
    ("toast_password_blank", "UserManager"), ("validate_text_password_", "UserManager"),
    ("validate_text_username_", "UserManager"), ("validate_toast_username_empty", "UserManager"),
    ("toast_record_speed_failed_version_low", "VideoPlayer"), ("tooltip_menu_item_switch_screen", "VideoPlayer"),
    ("tooltip_menu_item_turn_", "VideoPlayer"), ("tooltip_menu_item_", "MenuWidget"), ("menu_item_", "MenuWidget"),
    ("btn_text_sign_out", "MenuWidget"), ("title_share_device", "MenuWidget"),
    ("wrap_title_account_information", "MenuWidget"),
]

# The dialog bases and the message box.
BY_PREFIX += [
    ("btn_text_closure_closure", "BaseDialog"), ("btn_text_confirm", "BaseDialog"), ("app_name_vistel_pro", "BaseDialog"),
    ("btn_text_cancel", "MsgTipDialog"), ("wrap_title_warning", "MsgTipDialog"),
    ("form_item_label_login_account", "AccountInfoDialog"), ("form_item_label_username", "AccountInfoDialog"),
    ("toast_nickname_changed_successfully", "AccountInfoDialog"), ("toast_failed_modify_nickname", "AccountInfoDialog"),
]
# The playback, tour and device-adding dialogs (a key whose prefix names another class comes first).
BY_PREFIX = [("btn_text_tooltip_patrol_settings", "VideoTourSiteDialog"),
             ("btn_text_tooltip_start_download", "AlarmEventRecordToolbarWidget")] + BY_PREFIX
# Keys a second class shows too, beside the context BY_PREFIX gives them.
ALSO_IN = [("wrap_title_account_information", "AccountInfoDialog"), ("menu_item_rename", "TreeReviewDeviceItemWidget")]

LANGS = [("zh_CN", 1), ("en", 2), ("zh_TW", 3)]


def context_of(key, held):
    for prefix, context in BY_PREFIX:
        if key.startswith(prefix):
            return context
    if key in held:
        return held[key]
    sys.exit(f"no context for key {key}")


def ts_path(lang):
    return os.path.join(ROOT, "resources", "translations", f"language_{lang}.ts")


def read_ts(lang):
    """{(context, source): translation} of a language's file as it stands (empty when there is none)."""
    path = ts_path(lang)
    if not os.path.exists(path):
        return {}
    held = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            held[(name, message.findtext("source"))] = message.findtext("translation") or ""
    return held


def main():
    with open(TABLE, encoding="utf-8") as f:
        rows = list(csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE))[1:]
    files = {lang: read_ts(lang) for lang, _ in LANGS}
    held = {source: context for messages in files.values() for context, source in messages}
    entries = [(context_of(r[0], held), r[0], r[1], r[2], r[3]) for r in rows] + EXTRA
    entries += [(ctx, r[0], r[1], r[2], r[3]) for r in rows for key, ctx in ALSO_IN if r[0] == key]
    for lang, column in LANGS:
        messages = dict(files[lang])
        for e in entries:
            messages[(e[0], e[1])] = e[1 + column]
        contexts = {}
        for (context, source), translation in messages.items():
            contexts.setdefault(context, []).append((source, translation))
        out = ['<?xml version="1.0" encoding="utf-8"?>', "<!DOCTYPE TS>", f'<TS version="2.1" language="{lang}">']
        for name in sorted(contexts):
            out.append("<context>")
            out.append(f"    <name>{name}</name>")
            for source, translation in sorted(contexts[name]):
                out.append("    <message>")
                out.append(f"        <source>{escape(source)}</source>")
                out.append(f"        <translation>{escape(translation)}</translation>")
                out.append("    </message>")
            out.append("</context>")
        out.append("</TS>")
        with open(ts_path(lang), "w", encoding="utf-8") as f:
            f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
