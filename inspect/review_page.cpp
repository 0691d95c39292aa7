/*
 * Holds the review page as one raw string literal with its style and script, returned by
 * review_page_html(). The script reads the token from the query parameter t and adds it to every
 * request. It loads /api/state, then asks /api/group for one group at a time with a picture scale
 * and the groups to prepare next, and sends edits, undo, redo and save as POSTs. Each returned
 * state redraws the header, suspect lists, edits, settings and timeline, and every edit is
 * followed by fetching the current group again.
 */
#include "inspect/review_page.h"

namespace {

// The PAGE delimiter lets the text hold quotes and parentheses freely; the literal ends only at
// the closing delimiter. In the script a group holds five frames: forceRange turns groups 3–5 into
// frames 15–29, capped at the last frame. groupScale asks for a quarter size above 960 pixels wide
// and half above 480, so 1920 wide comes as 480. nearGroups sends the next and previous suspect of
// the current list and the groups on either side. busy keeps to one edit or step in flight; keys
// pressed meanwhile are ignored.
const char PAGE[] = R"PAGE(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>varnelo inspect</title>
<style>
body{font:13px/1.35 system-ui,sans-serif;margin:0;background:#1b1d21;color:#ddd}
header{display:flex;gap:12px;align-items:center;padding:6px 10px;background:#25282d}
header b{color:#fff}button{font:inherit;background:#394049;color:#eee;border:1px solid #555;border-radius:3px;padding:2px 8px;cursor:pointer}
button:disabled{opacity:.4}#unsaved{color:#f7b955}#status{margin-left:auto;color:#9ab}
#timeline{display:block;width:100%;height:56px;background:#111;cursor:crosshair}
#main{display:flex;gap:8px;padding:8px}#side{width:250px;flex:none}#side h3{margin:8px 0 4px;font-size:13px;color:#fff}
.list{display:flex;align-items:center;gap:4px;padding:2px 4px;border-radius:3px;cursor:pointer}.list.active{background:#394049}
.list span.count{margin-left:auto;color:#9ab}#edits div{font-family:monospace;white-space:nowrap}#edits .src{color:#8a8;margin-left:6px}
#group{flex:1;min-width:0}#frames{display:flex;gap:4px}
.frame{flex:1;min-width:0;border:2px solid transparent;border-radius:3px;padding:2px;position:relative}
.frame.sel{border-color:#6af}.frame img{width:100%;display:block;image-rendering:pixelated;background:#000}
.frame.dropped img{opacity:.45}.frame.dropped .label{text-decoration:line-through;color:#f66}
.frame .strike{display:none;position:absolute;left:0;right:0;top:40%;height:3px;background:#f44;transform:rotate(-8deg)}
.frame.dropped .strike{display:block}.frame.outside{opacity:.6}
.label{display:flex;justify-content:space-between;font-family:monospace}.views button{padding:0 4px;font-size:11px}.views button.on{background:#6af;color:#000}
#pairs{display:flex;gap:4px;margin-top:4px;font-family:monospace;font-size:12px}#pairs div{flex:1;text-align:center}
.near{color:#f7b955}.repeat{color:#7d7}
#zoom{margin-top:8px;overflow:auto;max-height:60vh;background:#000}#zoom img{image-rendering:pixelated;display:block}
#keys{color:#9ab;font-size:12px;margin-top:8px}kbd{background:#394049;border-radius:2px;padding:0 3px}
#legend span{display:inline-block;width:10px;height:10px;margin:0 2px 0 8px}
</style></head><body>
<header><b>varnelo inspect</b><span id="input"></span><span id="unsaved"></span>
<button id="undo" title="u">Undo</button><button id="redo" title="y">Redo</button><button id="save" title="s">Save</button>
<span id="legend"></span><span id="status">loading…</span></header>
<canvas id="timeline" width="1200" height="56"></canvas>
<div id="main"><div id="side">
<h3>Suspects <small>(j / k: next / previous; [ ]: list)</small></h3><div id="suspects"></div>
<h3>Edits</h3><div id="edits"></div>
<h3>Setting</h3><select id="setid"></select> <input id="setval" size="5"> <button id="setbtn">Set</button>
<div id="keys"><kbd>←</kbd><kbd>→</kbd> group, <kbd>,</kbd><kbd>.</kbd> frame, <kbd>1</kbd>–<kbd>5</kbd> drop that frame,
<kbd>0</kbd> the filter's drop, <kbd>x</kbd> start a range, <kbd>v</kbd>/<kbd>f</kbd> range (or group) to video/film,
<kbd>c</kbd><kbd>p</kbd><kbd>n</kbd><kbd>r</kbd> field match, <kbd>a</kbd> measured match, <kbd>t</kbd> matched/fields/source,
<kbd>z</kbd> zoom 100–400 %, <kbd>+</kbd><kbd>-</kbd> timeline zoom, <kbd>u</kbd> undo, <kbd>y</kbd> redo, <kbd>s</kbd> save</div>
</div><div id="group"><div id="ginfo"></div><div id="frames"></div><div id="pairs"></div><div id="zoom"></div></div></div>
<script>
"use strict";
const token=new URLSearchParams(location.search).get("t")||"";
const KIND={f:["film","#3b7dd8"],v:["video","#2fb36b"],i:["60i video","#9bd14a"],x:["panic","#e0453a"],u:["flag mark","#c58af9"],m:["drop moved","#f7b955"],F:["film (edit)","#7fb0ff"],V:["video (edit)","#8ff0b8"]};
let S=null,G=null,cur=0,sel=0,list=0,rangeStart=null,zoomLevel=0,view={},tl={first:0,count:0},busy=false;
const $=id=>document.getElementById(id);
function api(path,body){const sep=path.includes("?")?"&":"?";
 return fetch(path+sep+"t="+encodeURIComponent(token),body===undefined?{}:{method:"POST",headers:{"Content-Type":"application/json"},body:JSON.stringify(body)})
 .then(r=>r.json().then(j=>{if(!r.ok)throw new Error(j.error||r.status);return j;}));}
function status(t){$("status").textContent=t;}
function setState(s){S=s;if(!tl.count)tl={first:0,count:S.groups};
 $("input").textContent=S.input+" — "+S.frames+" frames, "+S.groups+" groups — edits: "+S.edits_path;
 $("unsaved").textContent=S.unsaved?"● unsaved":"";$("undo").disabled=!S.can_undo;$("redo").disabled=!S.can_redo;
 const box=$("suspects");box.innerHTML="";
 S.suspects.forEach((l,i)=>{const d=document.createElement("div");d.className="list"+(i===list?" active":"");d.id="list-"+l.id;
  d.innerHTML="<span></span><span class=count>"+l.groups.length+"</span>";d.firstChild.textContent=l.title;d.onclick=()=>{list=i;setState(S);};box.appendChild(d);});
 const ed=$("edits");ed.innerHTML="";
 S.edits.forEach(e=>{const d=document.createElement("div");d.textContent=e.line;const s=document.createElement("span");s.className="src";s.textContent=e.source;d.appendChild(s);
  if(e.frame!==undefined){d.style.cursor="pointer";d.onclick=()=>go(Math.floor(e.frame/5));}ed.appendChild(d);});
 const si=$("setid");if(!si.options.length)Object.keys(S.settings).forEach(k=>{const o=document.createElement("option");o.textContent=k;si.appendChild(o);});
 $("setval").placeholder=S.settings[si.value];drawTimeline();}
function drawTimeline(){const c=$("timeline");c.width=c.clientWidth;const x=c.getContext("2d");x.fillStyle="#111";x.fillRect(0,0,c.width,c.height);
 if(!S)return;const per=c.width/tl.count;
 for(let g=tl.first;g<tl.first+tl.count&&g<S.groups;g++){const k=KIND[S.kinds[g]]||["","#777"];x.fillStyle=k[1];
  const px=(g-tl.first)*per;x.fillRect(px,8,Math.max(per-(per>4?1:0),1),34);
  if(per>=12&&S.drops[g]!=="-"){x.fillStyle="#000";x.fillRect(px+per*(+S.drops[g])/5,8,Math.max(per/5-1,1),6);}}
 if(rangeStart!==null){x.fillStyle="rgba(255,255,255,.25)";const a=Math.min(rangeStart,cur),b=Math.max(rangeStart,cur);x.fillRect((a-tl.first)*per,8,(b-a+1)*per,34);}
 x.fillStyle="#fff";x.fillRect((cur-tl.first)*per,0,Math.max(per,2),6);x.fillRect((cur-tl.first)*per,44,Math.max(per,2),6);
 x.fillStyle="#9ab";x.font="10px sans-serif";x.fillText("groups "+tl.first+"–"+(tl.first+tl.count-1)+"  (frames "+5*tl.first+"–"+Math.min(5*(tl.first+tl.count)-1,S.frames-1)+")",4,55);}
function zoomTimeline(f){const n=Math.min(S.groups,Math.max(8,Math.round(tl.count*f)));tl.first=Math.max(0,Math.min(S.groups-n,cur-Math.floor(n/2)));tl.count=n;drawTimeline();}
function keepVisible(){if(cur<tl.first||cur>=tl.first+tl.count){tl.first=Math.max(0,Math.min(S.groups-tl.count,cur-Math.floor(tl.count/2)));}}
function fmt(v,d){return v===undefined?"–":v<=-999?"−∞":v.toFixed(d);}
function imgUrl(n,v,scale){return "/frame.png?n="+n+"&view="+v+"&scale="+scale+"&t="+encodeURIComponent(token);}
function groupScale(){return S.width>960?4:S.width>480?2:1;}
function nearGroups(){const l=S.suspects[list],near=[];if(l&&l.groups.length){const a=l.groups.find(x=>x>cur),b=[...l.groups].reverse().find(x=>x<cur);
 if(a!==undefined)near.push(a);if(b!==undefined)near.push(b);}
 [cur+1,cur-1].forEach(x=>{if(x>=0&&x<S.groups&&!near.includes(x))near.push(x);});return near.join(",");}
function go(g){if(!S)return;cur=Math.max(0,Math.min(S.groups-1,g));keepVisible();drawTimeline();status("group "+cur+" …");
 const t0=performance.now();
 return api("/api/group?g="+cur+"&scale="+groupScale()+"&near="+nearGroups()).then(j=>{G=j;if(sel<G.first||sel>G.first+4)sel=G.first+Math.max(G.drop,0);showGroup();
  const imgs=[...document.querySelectorAll("#frames img")];
  return Promise.all(imgs.map(i=>i.decode().catch(()=>{}))).then(()=>{const ms=Math.round(performance.now()-t0);document.body.dataset.groupMs=ms;status("group "+cur+" shown in "+ms+" ms");});});}
function showGroup(){const fr=$("frames");fr.innerHTML="";const L=G.levels;
 const kind=KIND[S.kinds[G.group]]||["?"];
 $("ginfo").textContent="Group "+G.group+" (frames "+G.first+"–"+(G.first+4)+"): "+kind[0]+(G.without_repeat?", no repeat found":"")+", drops "+(G.drop<0?"none":"frame "+(G.first+G.drop))+"   levels: MSE same "+L.mse_same+" dB, MSE diff "+L.mse_diff+" dB, SSIM diff "+L.ssim_diff;
 const scale=groupScale();
 G.frames.forEach(f=>{const d=document.createElement("div");const inside=f.n>=G.first&&f.n<G.first+5;
  d.className="frame"+(f.keep?"":" dropped")+(f.n===sel?" sel":"")+(inside?"":" outside");d.id="frame-"+f.n;
  const v=view[f.n]||"matched";const src=f.edit_mark?" drop: edit":f.flag_mark?" drop: flag":"";
  d.innerHTML="<div class=label><span>"+f.n+(f.keep?"":" ✗")+"</span><span>"+(f.match?"match "+(f.match==="r"?"rebuilt":f.match):"")+(f.match_chosen?"*":"")+src+"</span></div><img alt=''><div class=strike></div><div class=views></div>";
  d.querySelector("img").src=imgUrl(f.n,v,scale);
  ["matched","fields","source"].forEach(w=>{const b=document.createElement("button");b.textContent=w;if(w===v)b.className="on";b.onclick=e=>{e.stopPropagation();view[f.n]=w;showGroup();};d.querySelector(".views").appendChild(b);});
  d.onclick=()=>{sel=f.n;showGroup();};fr.appendChild(d);});
 const pr=$("pairs");pr.innerHTML="";
 G.frames.slice(0,-1).forEach(f=>{const d=document.createElement("div");
  const near=f.mse_db!==undefined&&(Math.abs(f.mse_db-L.mse_same)<=1||Math.abs(f.mse_db-L.mse_diff)<=1);
  d.className=(near?"near ":"")+(f.change===0?"repeat":"");d.textContent=f.n+"→"+(f.n+1)+": "+fmt(f.mse_db,2)+" dB, SSIM "+fmt(f.ssim,3)+(f.change===0?" (same)":"");pr.appendChild(d);});
 showZoom();}
function showZoom(){const z=$("zoom");z.innerHTML="";if(!zoomLevel)return;const f=zoomLevel;const img=document.createElement("img");
 img.src=imgUrl(sel,view[sel]||"matched",1);img.style.width=(S.width*f)+"px";img.style.height=(S.height*f)+"px";z.appendChild(img);}
function suspect(step){const l=S.suspects[list];if(!l||!l.groups.length){status("no "+(l?l.title:"suspects"));return;}
 let g;if(step>0){g=l.groups.find(x=>x>cur);if(g===undefined)g=l.groups[0];}else{g=[...l.groups].reverse().find(x=>x<cur);if(g===undefined)g=l.groups[l.groups.length-1];}
 status(l.title+": "+(l.groups.indexOf(g)+1)+" of "+l.groups.length);go(g);}
function setBusy(b){busy=b;document.body.dataset.busy=b?"1":"";}
function edit(req){if(busy)return;setBusy(true);const t0=performance.now();status("deciding again…");
 return api("/api/edit",req).then(r=>{setState(r.state);return go(cur).then(()=>{const ms=Math.round(performance.now()-t0);document.body.dataset.editMs=ms;status("groups "+r.groups[0]+"–"+r.groups[1]+" decided again; "+ms+" ms");});})
 .catch(e=>status("error: "+e.message)).finally(()=>setBusy(false));}
function step(path){if(busy)return;setBusy(true);api(path,{}).then(r=>{setState(r.state||r);return go(cur);}).then(()=>status(path.slice(5)+" done")).catch(e=>status("error: "+e.message)).finally(()=>setBusy(false));}
function forceRange(kind){const a=rangeStart===null?cur:Math.min(rangeStart,cur),b=rangeStart===null?cur:Math.max(rangeStart,cur);rangeStart=null;
 edit({op:"force",first:5*a,last:Math.min(5*b+4,S.frames-1),kind:kind});}
$("undo").onclick=()=>step("/api/undo");$("redo").onclick=()=>step("/api/redo");$("save").onclick=()=>step("/api/save");
$("setbtn").onclick=()=>{const v=parseInt($("setval").value,10);if(isNaN(v)){status("a whole number, please");return;}edit({op:"set",id:$("setid").value,value:v});};
$("setid").onchange=()=>{$("setval").placeholder=S.settings[$("setid").value];};
$("timeline").onclick=e=>{const c=$("timeline");go(tl.first+Math.floor(e.offsetX/c.clientWidth*tl.count));};
$("timeline").onwheel=e=>{e.preventDefault();zoomTimeline(e.deltaY>0?1.5:1/1.5);};
document.addEventListener("keydown",e=>{if(!S||!G||e.target.tagName==="INPUT"||e.target.tagName==="SELECT")return;if(e.ctrlKey&&e.key!=="s"||e.altKey||e.metaKey)return;
 const k=e.key;let done=true;
 if(k==="ArrowRight")go(cur+1);else if(k==="ArrowLeft")go(cur-1);
 else if(k==="j")suspect(1);else if(k==="k")suspect(-1);
 else if(k==="]"){list=(list+1)%S.suspects.length;setState(S);}else if(k==="["){list=(list+S.suspects.length-1)%S.suspects.length;setState(S);}
 else if(k===","){sel=Math.max(G.frames[0].n,sel-1);showGroup();}else if(k==="."){sel=Math.min(G.frames[G.frames.length-1].n,sel+1);showGroup();}
 else if(k>="1"&&k<="5"){if(G.first+(+k)-1<S.frames)edit({op:"drop",group:cur,position:+k-1});}
 else if(k==="0")edit({op:"drop",group:cur,position:-1});
 else if(k==="x"){rangeStart=rangeStart===null?cur:null;drawTimeline();status(rangeStart===null?"range cleared":"range from group "+cur);}
 else if(k==="v")forceRange("video");else if(k==="f")forceRange("film");
 else if("cpnr".includes(k)&&k.length===1)edit({op:"match",frame:sel,letter:k});else if(k==="a")edit({op:"match",frame:sel,letter:"auto"});
 else if(k==="t"){const o=["matched","fields","source"];view[sel]=o[(o.indexOf(view[sel]||"matched")+1)%3];showGroup();}
 else if(k==="z"){zoomLevel=[0,1,2,4][([0,1,2,4].indexOf(zoomLevel)+1)%4];status(zoomLevel?"zoom "+zoomLevel*100+" %":"zoom off");showZoom();}
 else if(k==="+"||k==="=")zoomTimeline(1/2);else if(k==="-")zoomTimeline(2);
 else if(k==="u")step("/api/undo");else if(k==="y"||k==="U")step("/api/redo");else if(k==="s")step("/api/save");
 else done=false;if(done)e.preventDefault();});
window.onresize=drawTimeline;
$("legend").innerHTML=Object.values(KIND).map(k=>"<span style='background:"+k[1]+"'></span>"+k[0]).join("");
api("/api/state").then(s=>{setState(s);return go(0);}).then(()=>{document.body.dataset.ready="1";}).catch(e=>status("error: "+e.message));
</script></body></html>
)PAGE";

}  // namespace

// Built from the literal on the first call, as C++ guarantees once even with concurrent first
// calls; every call returns the same string.
const std::string& review_page_html() {
    static const std::string page(PAGE);
    return page;
}
