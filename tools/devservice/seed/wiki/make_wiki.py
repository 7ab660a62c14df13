#!/usr/bin/env python3
"""Writes the development service's learning wiki documents (<lang>/<slug>.json).

Each article carries the checksum the publisher gives it: the lower-case hex
SHA-256 of the canonical form of the article without its "checksum" member.
The canonical writer here is written on its own, from the publisher's rules,
so that a fault in the client's writer and one here do not hide each other.

Run it after changing the texts below; commit its output with it.
"""
import hashlib
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
HASH = "7c0d4d7f2f3a6b1e9c58a0e4b2d6f8a1c3e5b7d9f1a3c5e7b9d1f3a5c7e9b1d3"


def canonical_number(x):
    if isinstance(x, bool):
        raise TypeError
    if isinstance(x, int):
        return str(x)
    if x == 0:
        return "0.0"
    # repr gives the shortest digits that read back; take them apart.
    mantissa, _, exp = ("%r" % abs(x)).partition("e")
    whole, _, frac = mantissa.partition(".")
    digits = (whole + frac).lstrip("0") or "0"
    point = len(whole) + (int(exp) if exp else 0)
    if whole == "0":
        point = -(len(frac) - len(frac.lstrip("0")))
    digits = digits.rstrip("0") or "0"
    e = point - 1
    sign = "-" if x < 0 else ""
    if -6 <= e <= 20:
        if point >= len(digits):
            return sign + digits + "0" * (point - len(digits)) + ".0"
        if point > 0:
            return sign + digits[:point] + "." + digits[point:]
        return sign + "0." + "0" * (-point) + digits
    m = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return sign + m + "e" + ("-" if e < 0 else "+") + str(abs(e))


def canonical_string(s):
    out = ['"']
    for ch in s:
        c = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif c in (8, 9, 10, 12, 13):
            out.append({8: "\\b", 9: "\\t", 10: "\\n", 12: "\\f", 13: "\\r"}[c])
        elif c < 0x20 or 0xD800 <= c <= 0xDFFF:
            out.append("\\u%04x" % c)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def canonical(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, (int, float)):
        return canonical_number(v)
    if isinstance(v, str):
        return canonical_string(v)
    if isinstance(v, list):
        return "[" + ",".join(canonical(x) for x in v) + "]"
    keys = sorted(v.keys(), key=lambda k: k.encode("utf-16-be"))
    return "{" + ",".join(canonical_string(k) + ":" + canonical(v[k]) for k in keys) + "}"


def checksum(article):
    body = {k: v for k, v in article.items() if k != "checksum"}
    return hashlib.sha256(canonical(body).encode("utf-8")).hexdigest()


def self_check():
    example = json.loads('{"b": [{"y": 1, "x": "é"}], "a": 2.50}')
    assert canonical(example) == '{"a":2.5,"b":[{"x":"é","y":1}]}', canonical(example)
    for x, want in [(2.0, "2.0"), (0.5, "0.5"), (1e-6, "0.000001"), (1e-7, "1e-7"), (1e21, "1e+21"),
                    (1e20, "100000000000000000000.0"), (-1.5e-9, "-1.5e-9"), (123.456, "123.456")]:
        assert canonical_number(x) == want, (x, canonical_number(x), want)


GUIDES = {
    "pt": {
        "aprender": ("Aprender no Kivora", "Comece por aqui: guias curtos para cada parte do app."),
        "primeiros-passos": ("Primeiros passos", "Conta, perfil e o essencial para começar."),
        "trilha-iniciante": ("Trilha para iniciantes", "Conheça o básico em cinco minutos."),
        "trilha-amigos": ("Trilha com amigos", "Adicione amigos e converse em mensagens diretas."),
        "trilha-comunidade": ("Trilha da comunidade", "Encontre servidores e participe."),
        "trilha-criador": ("Trilha do criador", "Transmita ao vivo e cuide da sua comunidade."),
    },
    "en": {
        "aprender": ("Learn Kivora", "Start here: short guides for every part of the app."),
        "primeiros-passos": ("First steps", "Account, profile and the essentials to begin."),
        "trilha-iniciante": ("Beginner path", "Learn the basics in five minutes."),
        "trilha-amigos": ("Friends path", "Add friends and talk in direct messages."),
        "trilha-comunidade": ("Community path", "Find servers and take part."),
        "trilha-criador": ("Creator path", "Go live and look after your community."),
    },
    "ja": {
        "aprender": ("Kivora を学ぶ", "ここから始めましょう。アプリの各部分の短いガイドです。"),
        "primeiros-passos": ("はじめの一歩", "アカウント、プロフィール、始めるための基本。"),
        "trilha-iniciante": ("初心者の道", "5分で基本を覚えましょう。"),
        "trilha-amigos": ("フレンドの道", "フレンドを追加して DM で話しましょう。"),
        "trilha-comunidade": ("コミュニティの道", "サーバーを見つけて参加しましょう。"),
        "trilha-criador": ("クリエイターの道", "ライブ配信してコミュニティを育てましょう。"),
    },
}

BODY = {
    "pt": ("Este guia mostra {title}.\n\nVeja também [os primeiros passos](primeiros-passos) e "
           "[a página inicial do aprendizado](/kivora/aprender).\n\n"
           "![Capa do guia](midia/capa.png)\n\nVídeos: {{{{videos}}}}\n\n"
           "Links de fora, como [este](https://exemplo.invalid/), aparecem só como texto."),
    "en": ("This guide shows {title}.\n\nSee also [the first steps](primeiros-passos) and "
           "[the learning home page](/kivora/aprender).\n\n"
           "![Guide cover](midia/capa.png)\n\nVideos: {{{{videos}}}}\n\n"
           "Outside links, like [this one](https://example.invalid/), show only as text."),
    "ja": ("このガイドでは「{title}」を紹介します。\n\n[はじめの一歩](primeiros-passos)と"
           "[学習のトップ](/kivora/aprender)も見てください。\n\n"
           "![ガイドの表紙](midia/capa.png)\n\n動画: {{{{videos}}}}\n\n"
           "[外部リンク](https://example.invalid/)は文字だけで表示されます。"),
}


def write(path, doc):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(doc, f, ensure_ascii=False, indent=2)
        f.write("\n")


def main():
    self_check()
    for lang, guides in GUIDES.items():
        os.makedirs(os.path.join(HERE, lang), exist_ok=True)
        entries = []
        for order, (slug, (title, summary)) in enumerate(guides.items()):
            entry = {"slug": slug, "titulo": title, "resumo": summary, "ordem": order + 0.5}
            if slug == "trilha-criador":
                entry["plataformas"] = ["windows", "macos", "linux"]
            entries.append(entry)
            article = dict(entry)
            article.update({
                "schema_version": 1,
                "produto": "kivora",
                "idioma": lang,
                "markdown": BODY[lang].format(title=title),
                "html": ('<p><img src="/midia/kivora/%s/capa.png" alt="capa"></p>' % HASH),
                "peso": 1e-7,
                "versao": 3,
            })
            article["checksum"] = checksum(article)
            write(os.path.join(HERE, lang, slug + ".json"), article)
        index = {
            "schema_version": 1,
            "produto": "kivora",
            "idioma": lang,
            "artigos": entries,
            "videos": [
                {"artigo": "trilha-amigos", "id": "amigos-1", "titulo": guides["trilha-amigos"][0]},
                {"artigo": "trilha-criador", "id": "criador-1", "titulo": guides["trilha-criador"][0],
                 "canais": ["app"]},
            ],
        }
        write(os.path.join(HERE, lang, "indice.json"), index)
    return 0


if __name__ == "__main__":
    sys.exit(main())
