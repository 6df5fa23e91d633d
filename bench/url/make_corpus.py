#!/usr/bin/env python3
"""Writes typical_addresses.txt: 1,000 web addresses shaped like the ones a browser meets.

The mix follows what page loads look like: mostly https, a few http, ports, query strings of
tracking and paging parameters, some fragments, and a small share of the unusual (an IDN host,
percent-encoded paths, dot segments, credentials). Seeded, so the file is the same on every run.
Run from anywhere: python3 bench/url/make_corpus.py
"""
import pathlib
import random

rng = random.Random(20260714)

WORDS = ("news example shop mail docs static cloud media video maps search account login portal "
         "blog wiki forum store pay help support status api cdn assets images app data web play "
         "music photo travel bank health sport games books radio city market auto energy school "
         "cadastro acesso painel conta pedido produto busca noticias loja inicio").split()
TLDS = ["com", "com", "com", "org", "net", "io", "com.br", "com.br", "co.uk", "de", "fr", "gov.br", "edu"]
EXTENSIONS = ["html", "php", "js", "css", "png", "jpg", "svg", "json", "webp", "woff2"]
PARAMS = ["utm_source", "utm_medium", "utm_campaign", "id", "q", "page", "lang", "ref", "sort",
          "session", "v", "s", "token", "category", "limit", "offset"]


def word():
    return rng.choice(WORDS)


def host():
    kind = rng.random()
    base = f"{word()}{rng.choice(['', '', '-' + word(), str(rng.randint(1, 99))])}.{rng.choice(TLDS)}"
    if kind < 0.45:
        return "www." + base
    if kind < 0.75:
        return f"{word()}.{base}"
    if kind < 0.80:
        return f"{word()}.{word()}.{base}"
    return base


def segment():
    kind = rng.random()
    if kind < 0.45:
        return word()
    if kind < 0.65:
        return f"{word()}-{word()}-{word()}"
    if kind < 0.80:
        return str(rng.randint(1, 9999999))
    if kind < 0.90:
        return "".join(rng.choice("abcdef0123456789") for _ in range(rng.choice([8, 16, 32])))
    return f"{word()}_{rng.randint(1, 500)}"


def path():
    count = rng.choice([0, 1, 1, 2, 2, 2, 3, 3, 4, 5, 6])
    parts = [segment() for _ in range(count)]
    text = "/" + "/".join(parts)
    if parts and rng.random() < 0.25:
        text += "." + rng.choice(EXTENSIONS)
    elif parts and rng.random() < 0.2:
        text += "/"
    return text


def value():
    kind = rng.random()
    if kind < 0.4:
        return word()
    if kind < 0.65:
        return str(rng.randint(0, 100000))
    if kind < 0.8:
        return f"{word()}+{word()}"
    if kind < 0.9:
        return f"{word()}%20{word()}"
    return "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") for _ in range(24))


def query():
    names = rng.sample(PARAMS, rng.randint(1, 5))
    return "?" + "&".join(f"{name}={value()}" for name in names)


def typical():
    scheme = "https" if rng.random() < 0.9 else "http"
    authority = host()
    if rng.random() < 0.03:
        authority += f":{rng.choice([8080, 8443, 3000, 9000, 81])}"
    text = f"{scheme}://{authority}{path()}"
    if rng.random() < 0.45:
        text += query()
    if rng.random() < 0.1:
        text += "#" + rng.choice([word(), f"{word()}-{word()}", "top", "section-" + str(rng.randint(1, 9))])
    return text


def unusual():
    kind = rng.randrange(7)
    if kind == 0:
        return f"https://{rng.choice(['münchen', 'bücher', 'açaí', 'são-paulo', 'españa'])}.{rng.choice(TLDS)}/{word()}"
    if kind == 1:
        return f"https://www.{word()}.com/{word()}/{word()}%20{word()}/%C3%A9t%C3%A9"
    if kind == 2:
        return f"https://{word()}.com/{word()}/../{word()}/./{segment()}"
    if kind == 3:
        return f"https://user:secret@{host()}/{word()}"
    if kind == 4:
        return f"HTTPS://WWW.{word().upper()}.COM/{word()}"
    if kind == 5:
        return f"http://192.168.{rng.randint(0, 255)}.{rng.randint(1, 254)}:{rng.randint(1024, 65535)}/{word()}"
    return f"wss://{host()}/socket?{word()}={value()}"


def main():
    lines = [unusual() if rng.random() < 0.06 else typical() for _ in range(1000)]
    out = pathlib.Path(__file__).with_name("typical_addresses.txt")
    out.write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
