#!/bin/sh
# Writes seed corpora for fuzz_entities (OUT/entities) and fuzz_api
# (OUT/api) from the DTDs that the real-world tests unpack: each seed is a
# small document and every file of one DTD, named, in the format of
# fuzz/entity_input.h, plus seeds for long chains of external parameter
# entities and for entity texts of a thousand declarations. Given the
# conformance suite too, seeds for fuzz_split (OUT/split): each file of the
# suite under 4 KiB behind two bytes of options that vary from seed to seed.
# The corpora are large and rebuilt at will, so they are not kept in the
# repository.
#
# usage: fuzz/make-seeds.sh PACKAGES_ROOT OUT [SUITE_DIR]
#   PACKAGES_ROOT is the root of the unpacked packages, for instance
#   build/realworld-packages/root (ctest -R realworld_fetch_packages makes it).
#   SUITE_DIR is the suite's xmlconf/ directory (build/xmlconf-20130923/xmlconf).
set -eu

[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: make-seeds.sh PACKAGES_ROOT OUT [SUITE_DIR]" >&2; exit 2; }
root=$1
out=$2
suite=${3:-}
[ -d "$root/usr/share/xml" ] || { echo "make-seeds: $root holds no unpacked packages" >&2; exit 1; }
mkdir -p "$out/entities" "$out/api"
dtd=$root/usr/share/xml/w3c-sgml-lib/schema/dtd
iso=$root/usr/share/xml/entities/xml-iso-entities-8879.1986

# The entity parts: NUL, name, 0x04, text, for every file named.
parts() {
  for f in "$@"; do
    [ -f "$f" ] || continue
    printf '\000%s\004' "$(basename "$f")"
    cat "$f"
  done
}

# seed NAME DOCUMENT FILE... writes a seed for fuzz_entities (options byte
# 0x02: a default handler) and three for fuzz_api, with programs of eight
# actions that do nothing, that use the interface as it may be used from a
# handler (XML_SetBase, XML_DefaultCurrent, an entity parser, positions, a
# resumable stop), and that add a re-entrant parse call.
seed() {
  name=$1 doc=$2
  shift 2
  { printf '\002'; printf '%s' "$doc"; parts "$@"; } >"$out/entities/$name"
  for program in 'quiet \000\000\000\000\000\000\000\000' 'calls \027\010\011\012\037\000\010\000' \
    'hostile \000\000\007\000\010\000\004\011'; do
    { printf '\002'; printf "${program#* }"; printf '%s' "$doc"; parts "$@"; } >"$out/api/$name-${program%% *}"
  done
}

for v in 4.1.2 4.2 4.5; do
  seed "docbook-$v" '<!DOCTYPE article SYSTEM "docbookx.dtd"><article><para>&eacute;&copy;&mdash;</para></article>' \
    "$root/usr/share/xml/docbook/schema/dtd/$v"/*.dtd "$root/usr/share/xml/docbook/schema/dtd/$v"/*.mod \
    "$iso"/*.ent
done
seed xhtml1-strict '<!DOCTYPE html SYSTEM "xhtml1-strict.dtd"><html><head><title>&nbsp;</title></head><body><p>&eacute;<a href="#x">x</a></p></body></html>' \
  "$dtd/REC-xhtml1-20020801/xhtml1-strict.dtd" "$dtd/REC-xhtml-modularization-20100729"/*.ent
seed xhtml11 '<!DOCTYPE html SYSTEM "xhtml11.dtd"><html><head><title>&nbsp;</title></head><body><p>&euro;</p></body></html>' \
  "$dtd/REC-xhtml11-20101123"/* "$dtd/REC-xhtml-modularization-20100729"/*
seed xhtml-basic11 '<!DOCTYPE html SYSTEM "xhtml-basic11.dtd"><html><head><title>t</title></head><body><p>&auml;<br/></p></body></html>' \
  "$dtd/REC-xhtml-basic-20101123"/* "$dtd/REC-xhtml-modularization-20100729"/*
seed svg11 '<!DOCTYPE svg SYSTEM "svg11.dtd"><svg xmlns:xlink="http://www.w3.org/1999/xlink"><a xlink:href="#r"><rect id="r"/></a></svg>' \
  "$dtd/REC-SVG11-20110816"/svg11.dtd "$dtd/REC-SVG11-20110816"/*.mod
seed mathml2 '<!DOCTYPE math SYSTEM "mathml2.dtd"><math><mi>&alpha;</mi><mo>&angmsdaf;</mo></math>' \
  "$dtd/XX-MathML2-20031104"/*.dtd "$dtd/XX-MathML2-20031104"/*.mod "$dtd/XX-MathML2-20031104"/*/*.ent
cldr=$root/usr/share/unicode/cldr/common
seed ldml "$(cat "$cldr/main/nb.xml")" "$cldr/dtd/ldml.dtd"
seed ldml-supplemental "$(cat "$cldr/supplemental/languageGroup.xml")" "$cldr/dtd/ldmlSupplemental.dtd"

# A chain of external parameter entities: each level declares the next
# under a name of its own (0x03 is the depth) and references it.
{ printf '\002<!DOCTYPE d [<!ENTITY %% p SYSTEM "0">%%p;]><d>&e;</d>\000'
  printf '<!ENTITY %% p\003 SYSTEM "0"><!ENTITY e\003 "\003">%%p\003;'; } >"$out/entities/chain"
{ printf '\002\000\000\007\000\010\000\004\011<!DOCTYPE d [<!ENTITY %% p SYSTEM "0">%%p;]><d/>\000'
  printf '<!ENTITY %% p\003 SYSTEM "0"><!NOTATION n\003 SYSTEM "n">%%p\003;'; } >"$out/api/chain"
# A thousand entity and attribute-list declarations in one external
# parameter entity, referenced twice, and the last entity used.
{ printf '\002<!DOCTYPE d [<!ENTITY %% p SYSTEM "0">%%p;%%p;]><d a1023="x">&e1023;</d>\000'
  printf '\001\377<!ENTITY e\005 "v\005"><!ATTLIST d a\005 CDATA "d\005">\002'; } >"$out/entities/many"
{ printf '\002\000\010\000\007\000\004\000\011<!DOCTYPE d [<!ENTITY %% p SYSTEM "0">%%p;%%p;]><d>&e1023;</d>\000'
  printf '\001\377<!ENTITY e\005 "v\005"><!ATTLIST d a\005 CDATA "d\005">\002'; } >"$out/api/many"
# The fast paths of content and tags inside entity text: internal and
# external entities whose replacement holds runs of text in several
# scripts, predefined and character references, tags with many attributes
# whose values hold references and white space, and DTD defaults.
{ printf '\002<!DOCTYPE d [<!ATTLIST r k CDATA "x&#38;amp;y" t NMTOKENS " a  b ">'
  printf '<!ENTITY t "Grüße, привет, 中文 text &#38;lt;tag&#38;gt; &#38;#233;&#38;#x4E2D; and more words here">'
  printf '<!ENTITY a "<r id=\047one\047 n=\04712\047 x=\04736.44\047 v=\047A&#38;amp;B&#38;#9;c\047 w=\047l&#38;#xA;m\047/>">'
  printf '<!ENTITY x SYSTEM "ext">]><d>&t;&a;<r n="1" s="a&amp;b&#9;c	d"/>&x;</d>\000ext\004'
  printf '<r a="1" b="&lt;2&gt;" c="tab\there" d="&#x263A; é">text &amp; more text, ünïcödé &#233; 中文</r>&t;'; } >"$out/entities/fastpaths"
echo "make-seeds: $(ls "$out/entities" | wc -l) seeds in $out/entities, $(ls "$out/api" | wc -l) in $out/api"

# fuzz_split: the options byte runs through namespaces, a default handler
# and piece sizes; every third seed forces one of the encodings.
if [ -n "$suite" ]; then
  [ -f "$suite/xmlconf.xml" ] || { echo "make-seeds: $suite holds no xmlconf.xml" >&2; exit 1; }
  mkdir -p "$out/split"
  n=0
  find "$suite" -type f -size -4k | LC_ALL=C sort | while IFS= read -r f; do
    n=$((n + 1))
    knobs=$((n * 37 % 256))
    encoding=0
    [ $((n % 3)) -ne 0 ] || encoding=$((n / 3 % 8))
    { printf "\\$(printf %03o "$knobs")\\$(printf %03o "$encoding")"; cat "$f"; } >"$out/split/$n"
  done
  echo "make-seeds: $(ls "$out/split" | wc -l) seeds in $out/split"
fi
