#!/usr/bin/env python3
"""Archives of everyday file names in the languages of the world's code pages, for
WorldLanguagesTest, made by Python's zipfile as Windows tools make them: the name in the page's
bytes (Python's codec), bit 11 clear, made by FAT.

usage: make_world_languages.py FOLDER

Writes per page and word an archive of the one name WORD.txt (and, for every third word, one of
the bare WORD, a folder's name), an archive of all the page's words, and for the double-byte
and Greek pages one of folders with files in them. FOLDER/manifest.json lists each archive with
its page and, per entry, the name as written, as CP437 reads its bytes (what Python's zipfile
and unzip show) and, when the bytes happen to form UTF-8 that someone could have written, as
UTF-8: text with no word that mixes two alphabets (GBK's 学习 is D1 A7 CF B0, "ѧϰ" in UTF-8, a
Cyrillic letter beside a Greek one, which no one types).
"""
import json
import os
import sys
import unicodedata
import zipfile

# Everyday names of files and folders, per language, and the pages that write them.
WORDS = {
    "Russian": (["cp866", "cp1251"], [
        "Документы", "отчёт", "Фотографии", "Счёт", "Отчёты", "План", "Новая папка",
        "Мои документы", "Рабочий стол", "договор", "Презентация", "Письмо", "Резюме",
        "Заявление", "Музыка", "ОТЧЕТ", "ПРИКАЗ", "ДОГОВОР"]),
    # Windows writes the other Cyrillic languages in the same pages; CP866 lacks Ukrainian і
    # and ґ, Belarusian і and every Serbian and Macedonian letter beyond Russian's.
    "Ukrainian": (["cp1251"], [
        "Звіт", "Документи", "Фотографії", "Їжак і ґанок", "Нова папка", "Рахунок", "Договір",
        "Мої документи", "Робочий стіл", "Презентація", "Відео", "Зображення", "Завантаження",
        "Нотатки", "Єдиний реєстр", "Ґудзик", "Заява", "Лист"]),
    "Belarusian": (["cp1251"], [
        "Дакументы", "Фотаздымкі", "Справаздача", "Новая тэчка", "Ліст", "Рахунак", "Дагавор",
        "Малюнкі", "Працоўны стол", "Мае дакументы", "Заява", "Вучэбны план", "Спіс", "Ўвага"]),
    "Bulgarian": (["cp866", "cp1251"], [
        "Документи", "Снимки", "Отчет", "Нова папка", "Писмо", "Договор", "Фактура", "Музика",
        "Работен плот", "Моите документи", "Презентация", "Автобиография", "Бележки",
        "Изображения", "Сметка", "Щъркел"]),
    "Serbian": (["cp1251"], [
        "Документи", "Фотографије", "Извештај", "Нова фасцикла", "Писмо", "Уговор", "Рачун",
        "Музика", "Радна површина", "Моји документи", "Презентација", "Биографија", "Белешке",
        "Слике", "Ђак", "Љубав", "Његош", "Ћуприја", "Џеп"]),
    "Macedonian": (["cp1251"], [
        "Документи", "Фотографии", "Извештај", "Нова папка", "Писмо", "Договор", "Сметка",
        "Музика", "Работна површина", "Мои документи", "Презентација", "Белешки", "Слики",
        "Ѓорѓи", "Ќерка", "Ѕвезда", "Прашања"]),
    # Kazakh's own letters (ә ғ қ ң ө ұ ү һ) are in neither page: words without them.
    "Kazakh": (["cp866", "cp1251"], [
        "Суреттер", "Есеп", "Жоспар", "Хат", "Музыка", "Кесте", "Бейне", "Тапсырма"]),
    "Greek": (["cp737", "cp1253"], [
        "Φωτογραφίες", "Έγγραφα", "Μουσική", "Επιστολή", "Αναφορά", "Σημειώσεις", "Βιογραφικό",
        "Λογαριασμός", "Συμβόλαιο", "Παρουσίαση", "Εικόνες", "Βίντεο", "Εργασία", "Πρόγραμμα",
        "Νέος φάκελος"]),
    "Turkish": (["cp857", "cp1254"], [
        "Fotoğraflar", "Belgeler", "ığüşöç", "Müzik", "Masaüstü", "Yeni klasör", "Özgeçmiş",
        "Sözleşme", "Fatura", "Mektup", "Görüntüler", "Şirket", "Çalışma", "İndirilenler",
        "Ödev", "Sunum", "Toplantı"]),
    "Hebrew": (["cp862", "cp1255"], [
        "מסמכים", "תמונות", "מוזיקה", "חשבונית", "מכתב", "סיכום", "דוח", "קורות חיים"]),
    "Arabic": (["cp720", "cp1256"], [
        "صور", "مستندات", "موسيقى", "رسالة", "تقرير", "فاتورة", "عقد", "ملاحظات"]),
    "Simplified Chinese": (["cp936"], [
        "文件", "图片", "照片", "资料", "报告", "会议记录", "新建文件夹", "工作总结", "合同",
        "简历", "发票", "我的文档", "桌面", "音乐", "视频", "下载", "通知", "计划书", "项目",
        "说明", "数据", "表格", "学习资料", "论文", "课件", "作业", "考试", "成绩单", "申请表",
        "个人简历", "学习"]),
    "Japanese": (["cp932"], [
        "写真", "資料", "文書", "画像", "新しいフォルダー", "議事録", "報告書", "見積書",
        "請求書", "契約書", "履歴書", "デスクトップ", "ダウンロード", "音楽", "動画", "会議",
        "予定表", "名簿", "日報", "企画書", "提案書", "説明書", "設計書", "仕様書", "手順書",
        "お知らせ", "まとめ", "メモ", "ファイル", "テスト"]),
    # Half-width katakana, as DOS and old Windows tools, receipts and phones write names: CP932's
    # single bytes A1-DF, where other pages read CP1251's capitals and GBK's or Big5's
    # characters.
    "Japanese half-width": (["cp932"], [
        "ｶﾀｶﾅ", "ｼｬｼﾝ", "ﾃｽﾄ", "ﾒﾓ", "ﾎﾟｹｯﾄ", "ﾃﾞｰﾀ", "ｼﾝｷﾌｫﾙﾀﾞ", "ﾚｼｰﾄ", "ｱﾙﾊﾞﾑ", "ﾒｰﾙ",
        "ﾄﾞｷｭﾒﾝﾄ", "ﾐｭｰｼﾞｯｸ", "ｶﾞｿﾞｳ", "ｹｲﾔｸｼｮ"]),
    "Traditional Chinese": (["cp950"], [
        "資料", "文件", "照片", "圖片", "報告", "會議記錄", "新增資料夾", "工作總結", "合約",
        "履歷", "發票", "我的文件", "桌面", "音樂", "影片", "下載", "通知", "計畫書", "專案",
        "說明"]),
    "Korean": (["cp949"], [
        "사진", "문서", "음악", "동영상", "다운로드", "바탕화면", "새 폴더", "보고서", "회의록",
        "계약서", "이력서", "견적서", "자료", "과제", "발표"]),
    # What CP437 reads right, and today's outcome for Western names in CP850 and CP1252.
    "Western": (["cp437"], [
        "Résumé", "Köln", "voilà", "Müller", "Straße", "Café", "Größe", "Übersicht", "naïve",
        "Français", "Ärger", "Fußball"]),
}

# Folders with files in them, per language and page: one reading must keep each folder whole.
FOLDERS = {
    ("Simplified Chinese", "cp936"): ["图片/", "图片/照片.jpg", "文件/报告.doc", "图片/新建文件夹/"],
    ("Japanese", "cp932"): ["写真/", "写真/旅行.jpg", "資料/報告書.doc"],
    ("Japanese half-width", "cp932"): ["ｼﾝｷﾌｫﾙﾀﾞ/", "ｼﾝｷﾌｫﾙﾀﾞ/ﾃﾞｰﾀ.txt"],
    ("Greek", "cp737"): ["Έγγραφα/", "Έγγραφα/Επιστολή.doc", "Φωτογραφίες/Εικόνες.jpg"],
    ("Greek", "cp1253"): ["Έγγραφα/", "Έγγραφα/Επιστολή.doc", "Φωτογραφίες/Εικόνες.jpg"],
    ("Korean", "cp949"): ["사진/", "사진/여행.jpg", "문서/보고서.doc"],
    ("Traditional Chinese", "cp950"): ["圖片/", "圖片/照片.jpg", "資料/報告.doc"],
    ("Ukrainian", "cp1251"): ["Звіт/", "Звіт/Їжак і ґанок.txt"],
    ("Serbian", "cp1251"): ["Документи/", "Документи/Уговор о раду.doc", "Слике/Љубав.jpg"],
}


ALPHABETS = ("LATIN", "GREEK", "CYRILLIC", "ARMENIAN", "HEBREW", "ARABIC")


def could_be_written(text):
    """False when a word of `text` holds letters of two of ALPHABETS; a combining mark belongs
    to the letter before it."""
    word = None  # the alphabet of the word's letters so far
    for char in text:
        if unicodedata.category(char) == "Mn":
            continue
        alphabet = unicodedata.name(char, "").split(" ")[0]
        if not unicodedata.category(char).startswith("L") or alphabet not in ALPHABETS:
            word = None
        elif word not in (None, alphabet):
            return False
        else:
            word = alphabet
    return True


class WindowsName(zipfile.ZipInfo):
    # The name in the page's bytes and bit 11 clear, as a Windows tool writes it (zipfile would
    # store it as UTF-8 with the flag).
    raw = b""

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits & ~0x800


def write(folder, archive, page, names):
    entries = []
    with zipfile.ZipFile(os.path.join(folder, archive), "w", zipfile.ZIP_DEFLATED) as z:
        for name in names:
            info = WindowsName(name, (2021, 3, 4, 5, 6, 6))
            info.raw = name.encode(page)
            info.create_system = 0
            is_folder = name.endswith("/")
            info.external_attr = 0x10 if is_folder else 0x20
            z.writestr(info, b"" if is_folder else b"x")
            entry = {"name": name, "cp437": info.raw.decode("cp437")}
            try:
                text = info.raw.decode("utf-8")
                if could_be_written(text):
                    entry["utf8"] = text
            except UnicodeDecodeError:
                pass
            entries.append(entry)
    return {"archive": archive, "page": page, "entries": entries}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    manifest = []
    for language, (pages, words) in WORDS.items():
        # Several languages share a page: the archive's name tells them apart.
        tag = language.lower().replace(" ", "_")
        for page in pages:
            for i, word in enumerate(words):
                single = [word + ".txt"] + ([word] if i % 3 == 0 else [])
                for j, name in enumerate(single):
                    record = write(folder, f"{page}_{tag}_{i:02}_{j}.zip", page, [name])
                    manifest.append(dict(record, language=language, kind="one name"))
            record = write(folder, f"{page}_{tag}_all.zip", page, [w + ".txt" for w in words])
            manifest.append(dict(record, language=language, kind="all names"))
            if (language, page) in FOLDERS:
                record = write(folder, f"{page}_{tag}_folders.zip", page,
                               FOLDERS[(language, page)])
                manifest.append(dict(record, language=language, kind="folders"))
    with open(os.path.join(folder, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
