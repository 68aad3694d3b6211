# Sourced by the benchmarks that compare pictures.
# picture_score OUTPUT SOURCE: the output's average PSNR and SSIM against the
# source, as ffmpeg reports them ("average:41.2 All:0.987 ").
picture_score() {
  ffmpeg -hide_banner -nostdin -i "$1" -i "$2" \
    -lavfi "[0:v][1:v]psnr;[0:v][1:v]ssim" -f null - 2>&1 |
    grep -Eo "(PSNR|SSIM) .* (average|All):[0-9.inf]+" | grep -Eo "(average|All):[0-9.inf]+" |
    tr '\n' ' '
}
