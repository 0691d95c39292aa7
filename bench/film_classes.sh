# Telecined clips of known film frames, shared by the benchmarks that count
# film frames lost (sourced after measure.sh; needs $workdir and
# $film_frames).  Every film frame carries its number in the picture's top
# rows, inside the border the filters do not measure
# (bench/film_frames_lost.py); the video is made from it at 30000/1001 fps by
# repeating one frame in five, the pulldown phase set by the frames cut from
# the start, then given video noise and encoded with libx264 (crf 20).
#
# Lost: film frames the input shows that no output frame shows.
# Unavoidable: film frames the input shows minus the frames a decimation
# keeps, where more.  FFmpeg's decimate measures the whole picture, the
# stamps too, where varnelo's filter leaves the border out: a film frame that
# differs from the one before only in its stamp shows the same picture.

stamp="$bench_dir/film_frames_lost.py"
size=640x360

# Film at 24000/1001 from a lavfi graph, stamped with its frame numbers.
film() {  # graph path
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$1" -frames:v "$film_frames" -pix_fmt yuv420p \
        -f yuv4mpegpipe - | python3 "$stamp" stamp >"$2"
}

# The film repeated to 30000/1001 with its phase, video noise, x264.
telecine() {  # film cut clip
    ffmpeg -hide_banner -loglevel error -y -i "$1" \
        -vf "fps=30000/1001,trim=start_frame=$2,setpts=PTS-STARTPTS,noise=alls=2:allf=t" \
        -c:v libx264 -crf 20 -preset fast "$3"
}

lost() {  # input.y4m output.y4m
    python3 "$stamp" read "$1" | sort -u >"$workdir/in.txt"
    python3 "$stamp" read "$2" | sort -u >"$workdir/out.txt"
    comm -23 "$workdir/in.txt" "$workdir/out.txt" | wc -l
}
unavoidable() {  # input.y4m output.y4m
    local shown kept
    shown=$(python3 "$stamp" read "$1" | sort -un | wc -l)
    kept=$(python3 "$stamp" read "$2" | wc -l)
    echo $((shown > kept ? shown - kept : 0))
}

grained() { echo "$1,noise=alls=3:allf=t"; }
twos="fps=12000/1001,fps=24000/1001"
threes="fps=8000/1001,fps=24000/1001"
src="testsrc2=size=$size:rate=24000/1001"
# One still picture of the test source, for the whole clip.
still="$src,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/(24000/1001)/TB"
# A square of SIZE pixels moving STEP pixels a film frame over the still
# (overlaid in 4:4:4: in 4:2:0 the overlay puts it on even columns only, and
# a square moving 1 pixel a frame would move 2 every other frame).
small_object() {  # size step
    echo "$still[b];color=white:size=$1x$1:rate=24000/1001[o];[b][o]overlay=x='40+$2*n':y=200:shortest=0:format=yuv444"
}

# Makes $workdir/NAME.y4m, the decoded x264 clip of class NAME.
make_class() {  # name
    local f="$workdir/$1.film.y4m" c="$workdir/$1.mkv" half=$((film_frames / 2))
    case "$1" in
    small_object_8_2) film "$(small_object 8 2)" "$f" && telecine "$f" 1 "$c" ;;
    small_object_4_1) film "$(small_object 4 1)" "$f" && telecine "$f" 3 "$c" ;;
    small_object_16_4) film "$(small_object 16 4)" "$f" && telecine "$f" 2 "$c" ;;
    slow_pan)
        film "gradients=size=$size:rate=24000/1001:speed=0.01:c0=0x404040:c1=0xc0c0c0:c2=0x806040" "$f" \
            && telecine "$f" 2 "$c" ;;
    slow_low_contrast_pan)
        film "$(grained "gradients=size=$size:rate=24000/1001:speed=0.004:c0=0x706070:c1=0x807880:c2=0x686868,eq=contrast=0.6")" "$f" \
            && telecine "$f" 2 "$c" ;;
    twos | twos_phase_a) film "$(grained "$src,$twos")" "$f" && telecine "$f" 1 "$c" ;;
    twos_phase_b) film "$(grained "$src,$twos")" "$f" && telecine "$f" 3 "$c" ;;
    twos_after_film)
        film "$(grained "$src,split[a][b];[a]trim=end_frame=$half[f];[b]trim=start_frame=$half,$twos[t];[f][t]concat")" \
            "$f" && telecine "$f" 1 "$c" ;;
    threes) film "$(grained "$src,$threes")" "$f" && telecine "$f" 2 "$c" ;;
    still_and_fade)
        film "$(grained "$src,split[a][b];[a]trim=end_frame=$half[f];[b]trim=start_frame=$half,loop=loop=-1:size=1,fade=out:st=$((half / 48)):d=3[s];[f][s]concat")" \
            "$f" && telecine "$f" 4 "$c" ;;
    cut_between_phases)
        film "$(grained "$src")" "$f"
        ffmpeg -hide_banner -loglevel error -y -i "$f" -filter_complex \
            "fps=30000/1001,split[a][b];[a]trim=end_frame=$((half * 5 / 4)),setpts=PTS-STARTPTS[x];[b]trim=start_frame=$((half * 5 / 4 + 2)),setpts=PTS-STARTPTS[y];[x][y]concat,noise=alls=2:allf=t" \
            -c:v libx264 -crf 20 -preset fast "$c" ;;
    native_30p)
        ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=30000/1001" \
            -frames:v $((film_frames * 5 / 4)) -pix_fmt yuv420p -f yuv4mpegpipe - | python3 "$stamp" stamp >"$f"
        ffmpeg -hide_banner -loglevel error -y -i "$f" -vf "noise=alls=2:allf=t" -c:v libx264 -crf 20 -preset fast "$c" ;;
    *) echo "unknown class $1" >&2; return 2 ;;
    esac
    ffmpeg -hide_banner -loglevel error -y -i "$c" -f yuv4mpegpipe "$workdir/$1.y4m"
}
