#!/usr/bin/env python3
"""Makes the language test skin: the installer's skin folder with a language
choice ("lbLanguage" and an empty "languageCombo" in the title row), texts
that refer to the multi-language table ("%{id}") and a "language.json" with
those texts in the fourteen languages. Usage: make_language_skin.py SKIN_DIR OUT_DIR"""
import json
import os
import shutil
import sys

TAGS = ["en-US", "zh-CN", "zh-TW", "id-ID", "tr-TR", "de-DE", "fr-FR",
        "es-ES", "pt-PT", "ja-JP", "ko-KR", "pl-PL", "nl-NL", "it-IT"]

# id -> texts in list order.
TEXTS = {
    201: ["Custom install", "自定义安装", "自訂安裝", "Instalasi kustom", "Özel kurulum",
          "Benutzerdefiniert", "Personnaliser", "Personalizada", "Personalizada",
          "カスタム", "사용자 지정", "Niestandardowa", "Aangepast", "Personalizzata"],
    202: ["Install path:", "安装路径：", "安裝路徑：", "Lokasi instalasi:", "Kurulum yolu:",
          "Installationspfad:", "Dossier d'installation :", "Ruta de instalación:",
          "Caminho de instalação:", "インストール先：", "설치 경로:", "Ścieżka instalacji:",
          "Installatiepad:", "Percorso di installazione:"],
    203: ["Language:", "语言：", "語言：", "Bahasa:", "Dil:", "Sprache:", "Langue :", "Idioma:",
          "Idioma:", "言語：", "언어:", "Język:", "Taal:", "Lingua:"],
    204: ["Other options:", "其他选项：", "其他選項：", "Opsi lain:", "Diğer seçenekler:",
          "Weitere Optionen:", "Autres options :", "Otras opciones:", "Outras opções:",
          "その他のオプション：", "기타 옵션:", "Inne opcje:", "Overige opties:", "Altre opzioni:"],
    207: ["Installation complete", "安装完成", "安裝完成", "Instalasi selesai", "Kurulum tamamlandı",
          "Installation abgeschlossen", "Installation terminée", "Instalación completada",
          "Instalação concluída", "インストール完了", "설치 완료", "Instalacja zakończona",
          "Installatie voltooid", "Installazione completata"],
    104: ["Not enough disk space: the installation needs at least 1 GB free.",
          "磁盘空间不足，安装至少需要 1 GB 可用空间，请更换安装路径",
          "磁碟空間不足，安裝至少需要 1 GB 可用空間", "Ruang disk tidak cukup (minimal 1 GB).",
          "Yetersiz disk alanı (en az 1 GB).",
          "Zu wenig Speicherplatz: Die Installation braucht mindestens 1 GB.",
          "Espace disque insuffisant (1 Go au moins).", "Espacio en disco insuficiente (1 GB).",
          "Espaço em disco insuficiente (1 GB).", "ディスク容量が不足しています（1 GB 以上必要）。",
          "디스크 공간이 부족합니다 (1GB 이상).", "Za mało miejsca na dysku (min. 1 GB).",
          "Onvoldoende schijfruimte (minimaal 1 GB).", "Spazio su disco insufficiente (1 GB)."],
}

# (text in the installer's MainWnd.xml, replacement); each must occur once.
PATCHES = [
    ('''      <Control />
      <HorizontalLayout name="titleGrpCtn"''',
     '''      <HorizontalLayout inset="0,10,12,11">
        <Control />
        <Label name="lbLanguage" width="60" text="%{203}" font="3" textcolor="#FFFFFFFF" align="right" />
        <Control width="6" />
        <Combo name="languageCombo" width="130" height="24" font="3" />
      </HorizontalLayout>
      <HorizontalLayout name="titleGrpCtn"'''),
    ('<Button name="customeBtn" width="90" text="自定义安装"',
     '<Button name="customeBtn" width="200" text="%{201}"'),
    ('<Label height="24" text="安装路径："', '<Label name="lbInstallPath" height="24" text="%{202}"'),
    ('<Label height="24" text="其他选项："', '<Label height="24" text="%{204}"'),
    ('<Label height="48" text="安装完成"', '<Label height="48" text="%{207}"'),
]


def main():
    src, out = sys.argv[1], sys.argv[2]
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(src, out)
    markup = os.path.join(out, "MainWnd.xml")
    with open(markup, encoding="utf-8") as f:
        text = f.read()
    for old, new in PATCHES:
        if text.count(old) != 1:
            raise SystemExit("make_language_skin: MainWnd.xml no longer has " + old.strip()[:60])
        text = text.replace(old, new)
    with open(markup, "w", encoding="utf-8") as f:
        f.write(text)
    entries = [dict({"id": i}, **dict(zip(TAGS, texts))) for i, texts in sorted(TEXTS.items())]
    assert all(len(t) == len(TAGS) for t in TEXTS.values())
    with open(os.path.join(out, "language.json"), "w", encoding="utf-8") as f:
        json.dump(entries, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
