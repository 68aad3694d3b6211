#!/bin/sh
# Regenerates the captured inspection reports under tests/fixtures/media:
# small clips from ffmpeg's lavfi sources, then the reports of
# "mediainfo -f --Legacy" and "ffmpeg -hide_banner -i" on each.
set -eu
out="$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/media"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
   -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 \
   -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 96k -shortest \
   -metadata:s:a:0 language=eng -fflags +bitexact -flags:v +bitexact -flags:a +bitexact clip.mp4
printf '1\n00:00:00,000 --> 00:00:01,500\nHello\n\n' > subs.srt
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 \
   -f lavfi -i sine=frequency=660:duration=2 -i subs.srt \
   -map 0:v -map 1:a -map 2:a -map 3:s -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
   -c:a aac -c:s srt -metadata:s:a:0 language=eng -metadata:s:a:0 title=Main \
   -metadata:s:a:1 language=ger -metadata:s:s:0 language=fre clip.mkv
ff -f lavfi -i testsrc2=size=64x64:duration=1 -frames:v 1 cover.jpg
ff -f lavfi -i sine=frequency=440:duration=2 -i cover.jpg -map 0:a -map 1:v \
   -c:a libmp3lame -b:a 128k -c:v mjpeg -disposition:v attached_pic -id3v2_version 3 \
   -metadata title="Test Song" -metadata artist=Vexa -metadata album=Fixtures \
   -metadata track=3/12 song.mp3
# A "rotate" tag given while copying becomes the display matrix.
ff -i clip.mp4 -c copy -metadata:s:v:0 rotate=90 rotated90.mp4
ff -i clip.mp4 -c copy -metadata:s:v:0 rotate=270 rotated270.mp4
# Chapters give mediainfo "Menu" sections after the subtitle's, with a
# codec and a language of their own.
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n' > chapters.txt
ff -f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -f lavfi -i sine=duration=1 -i subs.srt \
   -i chapters.txt -map 0:v -map 1:a -map 2:s -map_chapters 3 -c:v libx264 -preset ultrafast \
   -pix_fmt yuv420p -c:a aac -c:s mov_text -metadata:s:s:0 language=fre chapters.mp4
# Film tags: mediainfo names the title "Title" and "Movie name" here, and
# gives Matroska's ARTIST under its own name.
ff -i clip.mp4 -c copy -metadata title="A Film" -metadata artist=Someone -metadata comment=Notes \
   titled.mp4
ff -i clip.mp4 -c copy -metadata title="A Film" -metadata artist=Someone titled.mkv

for f in clip.mp4 clip.mkv song.mp3 rotated90.mp4 rotated270.mp4 chapters.mp4 titled.mp4 \
         titled.mkv; do
  name="$(echo "$f" | tr . -)"
  mediainfo -f --Legacy "$f" > "$out/$name.mediainfo.txt"
  ffmpeg -hide_banner -i "$f" > "$out/$name.ffmpeg.txt" 2>&1 || true
done
